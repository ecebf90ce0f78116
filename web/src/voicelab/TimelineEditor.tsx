import { Music, Pause, Play, Scissors, Trash2, Upload } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { dialog } from "../platform/plugins/dialog";
import {
  clampEdgeTrim,
  dbToSliderPercent,
  DEFAULT_ZOOM,
  DRAG_THRESHOLD,
  flatWaveform,
  EDGE_SCROLL_MARGIN,
  formatTime,
  HEADER_WIDTH,
  rulerTicks,
  sliderPercentToDb,
  TRACK_HEIGHT,
  wheelZoom,
  type TrimMode,
} from "./audioMath";
import { isVoiced, type VoiceLabLine } from "./lines";
import { applyGains, lineSpans, seekTo, togglePlayback, voiceTotal } from "./player";
import { getState, setState, useVoiceLab } from "./store";
import {
  deleteClip,
  moveClip,
  removeMusic,
  splitClip,
  splitMusic,
  trimClipEdge,
  trimMusicEdge,
  trimMusicToVoice,
  trimSilence,
  undoTimeline,
} from "./timeline";
import { loadPickedMusic } from "./music";
import { pushUndo } from "./engine";
import { WaveformCanvas } from "./WaveformCanvas";

const MUSIC_COLOR = "#22C55E";
const EDGE_ZONE = 8;
const log = (...args: unknown[]) => console.error("[VoiceLab]", ...args);

type Drag =
  | { kind: "seek"; startX: number; scrubbing: boolean }
  | { kind: "clip"; lineId: string; startX: number; startAt: number; moved: boolean }
  | { kind: "music"; startX: number; startAt: number }
  | { kind: "edge"; target: "voice" | "music"; lineId?: string; edge: "start" | "end"; startX: number; value: number; untrimmed: number; other: number }
  | { kind: "pan"; startX: number; scrollLeft: number };

export const isTextTarget = (target: EventTarget | null) => {
  const el = target as HTMLElement | null;
  return !!el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.isContentEditable);
};

export async function chooseMusicFile() {
  try {
    const chosen = await dialog.open({ multiple: false, filters: [{ name: "Audio", extensions: ["mp3", "m4a", "wav", "aac", "ogg", "flac"] }] });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return;
    await loadPickedMusic(path);
  } catch (err) {
    log("Music file choice failed:", err);
  }
}

function MuteSwitch({ label, muted, disabled, onToggle }: { label: string; muted: boolean; disabled?: boolean; onToggle: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={!muted}
      aria-label={`${label} track on`}
      disabled={disabled}
      className={muted ? "switch tl-switch" : "switch switch--on tl-switch"}
      onClick={onToggle}
    >
      <span className="switch__knob" />
    </button>
  );
}

/** The time readout: the only part of the bar that changes on every frame of playback. */
function TimeReadout({ preview, total }: { preview: number | null; total: number }) {
  const playhead = useVoiceLab((s) => s.playhead);
  return (
    <span className="tl-time">
      {formatTime(preview ?? playhead)} / {formatTime(total)}
    </span>
  );
}

/**
 * The playhead and the view's following of it. It re-renders on every frame of playback, the
 * clips around it do not.
 */
function PlayheadLine({
  view,
  zoom,
  total,
  preview,
  zoomPause,
}: {
  view: React.RefObject<HTMLDivElement | null>;
  zoom: number;
  total: number;
  preview: number | null;
  zoomPause: React.RefObject<number>;
}) {
  const playhead = useVoiceLab((s) => s.playhead);
  const isPlaying = useVoiceLab((s) => s.isPlaying);
  const shown = preview ?? playhead;
  const mounted = useRef(false);
  useEffect(() => {
    // a view just mounted is at its start: asking where it is scrolled would lay it out at once
    const first = !mounted.current;
    mounted.current = true;
    const el = view.current;
    if (!el || Date.now() < zoomPause.current) return;
    const x = shown * zoom;
    if (preview !== null) {
      if (x > el.scrollLeft + el.clientWidth - EDGE_SCROLL_MARGIN) el.scrollLeft = x - el.clientWidth + 100;
      else if (x < el.scrollLeft + EDGE_SCROLL_MARGIN) el.scrollLeft = Math.max(0, x - EDGE_SCROLL_MARGIN);
      return;
    }
    if (isPlaying) {
      const half = el.clientWidth / 2;
      if (x < half) el.scrollLeft = 0;
      else if ((total - playhead) * zoom < half) {
        if (x > el.scrollLeft + el.clientWidth - 100) el.scrollLeft = x - el.clientWidth + 100;
      } else el.scrollLeft = x - half;
    } else if (playhead === 0 && !first && el.scrollLeft > 0) {
      el.scrollTo({ left: 0, behavior: "smooth" });
    }
  }, [shown, zoom, total, isPlaying, preview, playhead, view, zoomPause]);
  return <div className="tl-playhead" style={{ transform: `translateX(${shown * zoom}px)` }} data-testid="playhead" />;
}

const FLAT_PEAKS = flatWaveform(30, 0).peaks;

/** One voice clip; a clip whose line and place did not change is not drawn again. */
const VoiceClip = memo(function VoiceClip({
  line,
  left,
  width,
  selected,
  playing,
  dragging,
}: {
  line: VoiceLabLine;
  left: number;
  width: number;
  selected: boolean;
  playing: boolean;
  dragging: boolean;
}) {
  const classes = ["tl-clip"];
  if (selected) classes.push("tl-clip--selected");
  if (playing) classes.push("tl-clip--playing");
  if (dragging) classes.push("tl-clip--dragging");
  return (
    <div className={classes.join(" ")} data-clip={line.id} style={{ left, width }} title={line.text}>
      <WaveformCanvas peaks={line.waveform?.peaks ?? FLAT_PEAKS} width={width} height={TRACK_HEIGHT - 8} color="var(--accent)" />
      {width >= 60 && <span className="tl-clip__number">{line.index + 1}</span>}
      {width >= 20 && (
        <>
          <span className="tl-edge tl-edge--start" data-edge="start" data-target="voice" data-line={line.id} style={{ width: EDGE_ZONE }} />
          <span className="tl-edge tl-edge--end" data-edge="end" data-target="voice" data-line={line.id} style={{ width: EDGE_ZONE }} />
        </>
      )}
    </div>
  );
});

export const TimelineEditor = memo(function TimelineEditor({ onScrollComplete }: { onScrollComplete: () => void }) {
  const lines = useVoiceLab((s) => s.lines);
  const isPlaying = useVoiceLab((s) => s.isPlaying);
  const currentLineId = useVoiceLab((s) => s.currentLineId);
  const music = useVoiceLab((s) => s.music);
  const musicStart = useVoiceLab((s) => s.musicStartTime);
  const voiceVolume = useVoiceLab((s) => s.voiceVolume);
  const voiceMuted = useVoiceLab((s) => s.voiceMuted);
  const musicVolumeDb = useVoiceLab((s) => s.musicVolumeDb);
  const musicMuted = useVoiceLab((s) => s.musicMuted);
  const trimMode = useVoiceLab((s) => s.trimMode);
  const isTrimming = useVoiceLab((s) => s.isTrimming);
  const selectedClipId = useVoiceLab((s) => s.selectedClipId);
  const musicSelected = useVoiceLab((s) => s.musicSelected);
  const scrollToLineId = useVoiceLab((s) => s.scrollToLineId);
  const buffers = useVoiceLab((s) => s.buffers);
  const bufferCount = buffers.size;

  const [zoom, setZoom] = useState(DEFAULT_ZOOM);
  const [preview, setPreview] = useState<number | null>(null);
  const [clipDrag, setClipDrag] = useState<{ lineId: string; start: number } | null>(null);
  const [musicHover, setMusicHover] = useState(false);
  const [viewWidth, setViewWidth] = useState(800);
  const view = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  const zoomPause = useRef(0);

  // Voice clips: lines with audio and no error, or with a kept take, back to back in line order.
  let at = 0;
  const clips = lines.map((line) => {
    const start = at;
    at += line.duration ?? 0;
    return { line, start, duration: line.duration ?? 0 };
  });
  const voiceClips = clips.filter((c) => isVoiced(c.line, buffers));
  const voiceSum = at;
  const total = voiceSum > 0 ? voiceSum : 10;
  const contentWidth = Math.max(800, total * zoom + viewWidth);

  // The observer reports the width once the view is first laid out, before that frame is painted,
  // and again on every resize: reading it here instead would lay out the whole editor in the middle
  // of its first commit.
  useLayoutEffect(() => {
    const el = view.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setViewWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useEffect(applyGains, [voiceVolume, voiceMuted, musicVolumeDb, musicMuted]);

  // Scroll to a regenerated line: seek to its clip, centre it over 150 ms, then report.
  useEffect(() => {
    if (!scrollToLineId) return;
    setState({ scrollToLineId: null });
    const clip = clips.find((c) => c.line.id === scrollToLineId);
    const el = view.current;
    if (!clip || !el) {
      onScrollComplete();
      return;
    }
    seekTo(clip.start);
    const from = el.scrollLeft;
    const to = Math.max(0, clip.start * zoom - el.clientWidth / 2);
    if (Math.abs(to - from) < 1) {
      onScrollComplete();
      return;
    }
    const began = performance.now();
    const step = (now: number) => {
      const p = Math.min(1, (now - began) / 150);
      el.scrollLeft = from + (to - from) * (1 - Math.pow(1 - p, 3));
      if (p < 1) requestAnimationFrame(step);
      else onScrollComplete();
    };
    requestAnimationFrame(step);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scrollToLineId]);

  // Keys: "c" splits at the playhead, Ctrl/Meta+Z undoes.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isTextTarget(e.target)) return;
      if (e.key === "c" && !e.ctrlKey && !e.metaKey && !e.altKey) {
        const s = getState();
        const t = s.playhead;
        if (s.music && t > s.musicStartTime + 0.1 && t < s.musicStartTime + s.music.duration - 0.1) {
          splitMusic(t - s.musicStartTime);
          return;
        }
        const clip = spansNow().find((c) => t > c.start + 0.1 && t < c.start + c.duration - 0.1);
        if (clip) splitClip(clip.id, t - clip.start);
      } else if ((e.ctrlKey || e.metaKey) && !e.shiftKey && e.key.toLowerCase() === "z") {
        e.preventDefault();
        undoTimeline();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const timeAt = (clientX: number) => {
    const el = view.current!;
    const rect = el.getBoundingClientRect();
    return Math.min(Math.max(0, (clientX - rect.left + el.scrollLeft) / zoom), voiceTotal() || 0);
  };

  const onWheel = useCallback(
    (e: WheelEvent) => {
      const el = view.current;
      if (!el) return;
      e.preventDefault();
      if (e.ctrlKey) {
        const next = wheelZoom(zoom, e.deltaY);
        const screenX = getState().playhead * zoom - el.scrollLeft;
        zoomPause.current = Date.now() + 50;
        setZoom(next);
        requestAnimationFrame(() => {
          el.scrollLeft = Math.max(0, getState().playhead * next - screenX);
        });
      } else {
        el.scrollLeft += e.deltaY || e.deltaX;
      }
    },
    [zoom],
  );

  useEffect(() => {
    const el = view.current;
    if (!el) return;
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [onWheel]);

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    const target = e.target as HTMLElement;
    if (target.closest("button, input, .tl-tools")) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    if (e.button === 1) {
      drag.current = { kind: "pan", startX: e.clientX, scrollLeft: view.current!.scrollLeft };
      return;
    }
    if (e.button !== 0) return;
    const edge = target.closest<HTMLElement>("[data-edge]");
    const clipEl = target.closest<HTMLElement>("[data-clip]");
    const musicEl = target.closest<HTMLElement>("[data-music]");
    const s = getState();
    if (edge) {
      pushUndo();
      const which = edge.dataset.edge as "start" | "end";
      if (edge.dataset.target === "music" && s.music) {
        const u = s.music.originalDuration || s.music.buffer.duration;
        drag.current = {
          kind: "edge", target: "music", edge: which, startX: e.clientX, untrimmed: u,
          value: which === "start" ? s.music.trimStart : s.music.trimEnd,
          other: which === "start" ? s.music.trimEnd : s.music.trimStart,
        };
      } else {
        const line = s.lines.find((l) => l.id === edge.dataset.line);
        const buffer = line && (s.untrimmed.get(line.id) ?? s.buffers.get(line.id));
        if (!line || !buffer) return;
        const u = line.originalDuration ?? buffer.duration;
        drag.current = {
          kind: "edge", target: "voice", lineId: line.id, edge: which, startX: e.clientX, untrimmed: u,
          value: which === "start" ? line.trimStart ?? 0 : line.trimEnd ?? 0,
          other: which === "start" ? line.trimEnd ?? 0 : line.trimStart ?? 0,
        };
      }
      return;
    }
    if (clipEl) {
      const id = clipEl.dataset.clip!;
      if (s.selectedClipId !== id) {
        setState({ selectedClipId: id, musicSelected: false });
        drag.current = null;
        return;
      }
      const startAt = spansNow().find((c) => c.id === id)?.start ?? 0;
      drag.current = { kind: "clip", lineId: id, startX: e.clientX, startAt, moved: false };
      return;
    }
    if (musicEl) {
      if (!s.musicSelected) {
        setState({ musicSelected: true, selectedClipId: null });
        drag.current = null;
        return;
      }
      drag.current = { kind: "music", startX: e.clientX, startAt: s.musicStartTime };
      return;
    }
    drag.current = { kind: "seek", startX: e.clientX, scrubbing: false };
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const dx = e.clientX - d.startX;
    if (d.kind === "pan") view.current!.scrollLeft = d.scrollLeft - dx;
    else if (d.kind === "seek") {
      if (!d.scrubbing && Math.abs(dx) > DRAG_THRESHOLD) d.scrubbing = true;
      if (d.scrubbing) {
        const el = view.current!;
        const rect = el.getBoundingClientRect();
        if (e.clientX < rect.left + EDGE_SCROLL_MARGIN) el.scrollLeft -= 10;
        else if (e.clientX > rect.right - EDGE_SCROLL_MARGIN) el.scrollLeft += 10;
        setPreview(timeAt(e.clientX));
      }
    } else if (d.kind === "clip") {
      if (Math.abs(dx) > DRAG_THRESHOLD) d.moved = true;
      if (d.moved) setClipDrag({ lineId: d.lineId, start: Math.max(0, d.startAt + dx / zoom) });
    } else if (d.kind === "music") {
      setState({ musicStartTime: Math.max(0, d.startAt + dx / zoom) });
    } else if (d.kind === "edge") {
      const value = clampEdgeTrim(d.value + (d.edge === "start" ? dx : -dx) / zoom, d.untrimmed, d.other);
      if (d.target === "music") trimMusicEdge(d.edge, value);
      else if (d.lineId) trimClipEdge(d.lineId, d.edge, value);
    }
  };

  const onPointerUp = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    drag.current = null;
    if (!d) return;
    if (d.kind === "seek") {
      seekTo(d.scrubbing ? preview ?? timeAt(e.clientX) : timeAt(e.clientX));
      setPreview(null);
    } else if (d.kind === "clip" && d.moved && clipDrag) {
      moveClip(d.lineId, clipDrag.start);
    }
    setClipDrag(null);
  };

  const selected = voiceClips.find((c) => c.line.id === selectedClipId);
  const selectedSpan = selected ? { start: selected.start, duration: selected.duration } : null;
  const playheadInClip = useVoiceLab((s) => !!selectedSpan && s.playhead > selectedSpan.start && s.playhead < selectedSpan.start + selectedSpan.duration);
  const playheadInMusic = useVoiceLab((s) => !!s.music && s.playhead > s.musicStartTime && s.playhead < s.musicStartTime + s.music.duration);
  const musicLonger = music ? music.duration > total : false;

  return (
    <div className="tl" data-testid="timeline" data-buffers={bufferCount}>
      <div className="tl-bar">
        <button type="button" className="btn btn--ghost tl-play" aria-label={isPlaying ? "Pause" : "Play"} onClick={togglePlayback}>
          {isPlaying ? <Pause size={16} /> : <Play size={16} />}
        </button>
        <TimeReadout preview={preview} total={voiceSum} />
        <span className="tl-bar__label">Trim:</span>
        {(["tight", "natural", "relaxed"] as TrimMode[]).map((mode) => (
          <button
            key={mode}
            type="button"
            className={mode === trimMode ? "tl-mode tl-mode--on" : "tl-mode"}
            onClick={() => setState({ trimMode: mode })}
          >
            {mode.charAt(0).toUpperCase() + mode.slice(1)}
          </button>
        ))}
        <button type="button" className="btn btn--outline tl-trim" disabled={isTrimming || voiceClips.length === 0} onClick={() => void trimSilence()}>
          {isTrimming ? "Trimming..." : "Trim Silence"}
        </button>
        <div className="tl-tools">
          {selected && (
            <>
              {playheadInClip && (
                <button
                  type="button"
                  className="tl-tool"
                  onClick={() => {
                    const offset = getState().playhead - selected.start;
                    if (offset > 0.1 && offset < selected.duration - 0.1) splitClip(selected.line.id, offset);
                  }}
                >
                  <Scissors size={14} /> Split at playhead
                </button>
              )}
              <button type="button" className="tl-tool tl-tool--danger" onClick={() => deleteClip(selected.line.id)}>
                <Trash2 size={14} /> Delete clip (ripple)
              </button>
            </>
          )}
          {music && musicSelected && (
            <>
              {playheadInMusic && (
                <button
                  type="button"
                  className="tl-tool"
                  onClick={() => {
                    const offset = getState().playhead - musicStart;
                    if (offset > 0.1 && offset < music.duration - 0.1) splitMusic(offset);
                  }}
                >
                  <Scissors size={14} /> Split at playhead
                </button>
              )}
              {musicLonger && (
                <button type="button" className="tl-tool" onClick={trimMusicToVoice}>
                  Trim to voiceover length
                </button>
              )}
              <button type="button" className="tl-tool tl-tool--danger" onClick={removeMusic}>
                Remove music
              </button>
            </>
          )}
        </div>
      </div>
      <div className="tl-body">
        <div className="tl-heads" style={{ width: HEADER_WIDTH }}>
          <div className="tl-ruler-spacer" />
          <div className="tl-head" style={{ height: TRACK_HEIGHT }}>
            <div className="tl-head__row">
              <span>Voice</span>
              <MuteSwitch label="Voice" muted={voiceMuted} onToggle={() => setState((s) => ({ voiceMuted: !s.voiceMuted }))} />
            </div>
            <input
              type="range"
              min={0}
              max={100}
              value={voiceVolume}
              aria-label="Voice volume"
              onChange={(e) => setState({ voiceVolume: Number(e.target.value) })}
            />
          </div>
          <div className="tl-head" style={{ height: TRACK_HEIGHT }}>
            <div className="tl-head__row">
              <span>Music</span>
              <MuteSwitch label="Music" muted={musicMuted} disabled={!music} onToggle={() => setState((s) => ({ musicMuted: !s.musicMuted }))} />
            </div>
            <input
              type="range"
              min={0}
              max={100}
              value={dbToSliderPercent(musicVolumeDb)}
              disabled={!music}
              title={`${Math.round(musicVolumeDb)}dB`}
              aria-label="Music volume"
              onChange={(e) => setState({ musicVolumeDb: sliderPercentToDb(Number(e.target.value)) })}
            />
          </div>
        </div>
        <div
          ref={view}
          className="tl-view"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={() => {
            drag.current = null;
            setPreview(null);
            setClipDrag(null);
          }}
        >
          <div className="tl-content" style={{ width: contentWidth }}>
            <div className="tl-ruler">
              {rulerTicks(total).map((t) => (
                <span key={t} className="tl-tick" style={{ left: t * zoom }}>
                  {formatTime(t)}
                </span>
              ))}
            </div>
            <div className="tl-track" style={{ height: TRACK_HEIGHT }}>
              {voiceClips.map(({ line, start, duration }) => (
                <VoiceClip
                  key={line.id}
                  line={line}
                  left={(clipDrag?.lineId === line.id ? clipDrag.start : start) * zoom}
                  width={Math.max(1, duration * zoom)}
                  selected={line.id === selectedClipId}
                  playing={line.id === currentLineId}
                  dragging={clipDrag?.lineId === line.id}
                />
              ))}
            </div>
            <div className="tl-track" style={{ height: TRACK_HEIGHT }}>
              {music ? (
                <div
                  className={musicSelected ? "tl-clip tl-clip--music tl-clip--selected" : "tl-clip tl-clip--music"}
                  data-music="1"
                  style={{ left: musicStart * zoom, width: Math.max(1, music.duration * zoom) }}
                  title={music.fileName}
                  onPointerEnter={() => setMusicHover(true)}
                  onPointerLeave={() => setMusicHover(false)}
                >
                  <WaveformCanvas peaks={music.waveform.peaks} width={Math.max(1, music.duration * zoom)} height={TRACK_HEIGHT - 8} color={MUSIC_COLOR} />
                  <span className="tl-clip__name">
                    <Music size={12} /> {music.fileName}
                  </span>
                  {music.duration * zoom >= 20 && (
                    <>
                      <span className="tl-edge tl-edge--start" data-edge="start" data-target="music" style={{ width: EDGE_ZONE }} />
                      <span className="tl-edge tl-edge--end" data-edge="end" data-target="music" style={{ width: EDGE_ZONE }} />
                    </>
                  )}
                  {!musicSelected && musicHover && (
                    <span className="tl-hover-tools">
                      {musicLonger && (
                        <button type="button" className="tl-tool" onClick={trimMusicToVoice}>
                          Trim music to match voiceover
                        </button>
                      )}
                      <button type="button" className="tl-tool tl-tool--danger" onClick={removeMusic}>
                        Remove music
                      </button>
                    </span>
                  )}
                </div>
              ) : (
                <button type="button" className="btn btn--outline tl-upload" onClick={() => void chooseMusicFile()}>
                  <Upload size={14} /> Upload Music
                </button>
              )}
            </div>
            <PlayheadLine view={view} zoom={zoom} total={total} preview={preview} zoomPause={zoomPause} />
          </div>
        </div>
      </div>
    </div>
  );
});

/** The voice clips' spans as they stand now (for handlers that run outside a render). */
const spansNow = () =>
  lineSpans()
    .filter(({ line }) => isVoiced(line, getState().buffers))
    .map(({ line, start, end }) => ({ id: line.id, start, duration: end - start }));
