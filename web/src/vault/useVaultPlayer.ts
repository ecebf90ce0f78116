import { useCallback, useEffect, useRef, useState } from "react";
import { fs } from "../platform/plugins/fs";

export interface VaultPlayer {
  playingId: number | null;
  currentTime: number;
  duration: number;
  paused: boolean;
  animating: boolean;
  toggle(id: number, path: string): Promise<void>;
  seek(id: number, time: number): void;
  stop(): void;
}

/** One audio element for the page: the MP3 bytes are read through the file plugin into an object URL. */
export function useVaultPlayer(): VaultPlayer {
  const audio = useRef<HTMLAudioElement | null>(null);
  const url = useRef<string | null>(null);
  const [playingId, setPlayingId] = useState<number | null>(null);
  const [currentTime, setCurrentTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [paused, setPaused] = useState(false);
  const [animating, setAnimating] = useState(false);
  const loadedId = useRef<number | null>(null);

  const release = useCallback(() => {
    audio.current?.pause();
    audio.current = null;
    if (url.current) URL.revokeObjectURL(url.current);
    url.current = null;
    loadedId.current = null;
  }, []);

  const stop = useCallback(() => {
    release();
    setPlayingId(null);
    setCurrentTime(0);
    setPaused(false);
    setAnimating(false);
  }, [release]);

  useEffect(() => release, [release]);

  const toggle = useCallback(
    async (id: number, path: string) => {
      const el = audio.current;
      if (el && loadedId.current === id) {
        setCurrentTime(el.currentTime);
        if (el.paused) {
          await el.play().catch((err) => console.error("[Vault] Resume failed:", err));
          setPaused(false);
          setAnimating(true);
        } else {
          el.pause();
          setPaused(true);
          setAnimating(false);
        }
        return;
      }
      release();
      setDuration(0);
      setCurrentTime(0);
      setAnimating(false);
      try {
        const bytes = await fs.readFile(path);
        const objectUrl = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "audio/mpeg" }));
        url.current = objectUrl;
        const element = new Audio(objectUrl);
        audio.current = element;
        loadedId.current = id;
        await new Promise<void>((resolve, reject) => {
          element.onloadedmetadata = () => resolve();
          element.onerror = () => reject(new Error("Failed to load audio"));
        });
        element.ontimeupdate = () => setCurrentTime(element.currentTime);
        element.onended = () => {
          // An ended entry is let go, so the next press loads it anew and every view follows it.
          if (audio.current === element) release();
          setPlayingId(null);
          setCurrentTime(0);
          setAnimating(false);
          setPaused(false);
        };
        setDuration(element.duration);
        setCurrentTime(0);
        setPaused(false);
        setPlayingId(id);
        await element.play();
        requestAnimationFrame(() => setAnimating(true));
      } catch (err) {
        console.error("[Vault] Playback failed:", err);
        setPlayingId(null);
        setPaused(false);
        setAnimating(false);
      }
    },
    [release],
  );

  const seek = useCallback(
    (id: number, time: number) => {
      const el = audio.current;
      if (!el || loadedId.current !== id) return;
      setAnimating(false);
      el.currentTime = time;
      setCurrentTime(time);
      if (!el.paused) requestAnimationFrame(() => setAnimating(true));
    },
    [],
  );

  return { playingId, currentTime, duration, paused, animating, toggle, seek, stop };
}
