import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { onAvatarCached } from "./avatars";

type AvatarMap = Record<string, string>;

/**
 * A page's map of cached pictures (channel id to data URL) that keeps holding what the cache holds:
 * pictures stored while the page is shown (the backfill, an avatar's own fetch, a search) join it, and
 * those stored while a read of the cache runs join that read's answer. `readStarted` goes with each
 * read as it is sent; `install` puts its answer in place and returns the map installed. The
 * subscription is taken in a layout effect, so a read started in a later layout effect of the same
 * commit misses nothing.
 */
export function useCachedAvatarMap(initial: () => AvatarMap = () => ({})) {
  const [avatars, setAvatars] = useState<AvatarMap>(initial);
  const storedSinceRead = useRef<AvatarMap>({});
  useLayoutEffect(
    () =>
      onAvatarCached((id, dataUrl) => {
        storedSinceRead.current[id] = dataUrl;
        setAvatars((current) => (current[id] === dataUrl ? current : { ...current, [id]: dataUrl }));
      }),
    [],
  );
  const readStarted = useCallback(() => {
    storedSinceRead.current = {};
  }, []);
  const install = useCallback((read: AvatarMap) => {
    const cached = { ...read, ...storedSinceRead.current };
    setAvatars(cached);
    return cached;
  }, []);
  return { avatars, readStarted, install };
}
