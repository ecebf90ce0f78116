import { useEffect, useRef, useState } from "react";
import { whenIdle } from "../idle";
import { avatarColor, avatarInitial } from "./avatarColor";
import { fetchAndCacheAvatar, fetchAndCacheMissingAvatar, getCachedAvatar } from "../../data/avatars";

type Size = "sm" | "md" | "lg" | "xl";

const PIXELS: Record<Size, number> = { sm: 32, md: 40, lg: 48, xl: 64 };
const FLUID: Record<Size, string> = {
  sm: "clamp(28px, calc(20px + 1.5vw), 40px)",
  md: "clamp(36px, calc(24px + 2vw), 52px)",
  lg: "clamp(44px, calc(28px + 2.5vw), 64px)",
  xl: "clamp(52px, calc(32px + 3vw), 80px)",
};
const TEXT: Record<Size, string> = { sm: "0.875rem", md: "1rem", lg: "1.125rem", xl: "1.25rem" };
const INITIAL_TEXT: Record<string, string> = { xs: "0.75rem", sm: "0.875rem", base: "1rem", lg: "1.125rem", xl: "1.25rem" };
// Pictures missing from the cache are fetched once the page is idle (at the latest after this long),
// all that were asked for until then together: a list of avatars mounting at once would otherwise
// send its lookups beside the list's first frames.
const FETCH_WHEN_IDLE_MS = 1000;
let idleFetches: Set<() => void> | null = null;

function fetchWhenIdle(fetch: () => void): () => void {
  if (!idleFetches) {
    const batch = new Set<() => void>();
    idleFetches = batch;
    whenIdle(() => {
      if (idleFetches === batch) idleFetches = null;
      for (const run of batch) run();
    }, FETCH_WHEN_IDLE_MS);
  }
  const batch = idleFetches;
  batch.add(fetch);
  return () => batch.delete(fetch);
}

export function ChannelAvatar({
  src,
  name,
  channelId,
  channelHandle,
  size,
  className,
  initialSize = "sm",
  preloadedAvatar,
  cacheChecked = false,
  eager = false,
  fluid = false,
}: {
  src?: string | null;
  name: string;
  channelId?: string;
  channelHandle?: string;
  size?: Size;
  className?: string;
  initialSize?: string;
  preloadedAvatar?: string | null;
  /**
   * The caller has looked the cache up already and its map follows what is stored since: without
   * `preloadedAvatar`, the cache holds no picture.
   */
  cacheChecked?: boolean;
  eager?: boolean;
  fluid?: boolean;
}) {
  const preloaded = preloadedAvatar?.startsWith("data:") ? preloadedAvatar : null;
  const [image, setImage] = useState<string | null>(preloaded ?? null);
  const [loaded, setLoaded] = useState(false);
  const [failed, setFailed] = useState(false);
  const srcIsFallback = useRef(false);
  const fetched = useRef(false);
  const fetching = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // With `cacheChecked` the caller's map follows the cache, so the fetch need not look it up again.
  const fetchAvatar = (id: string) => {
    if (fetched.current || fetching.current) return;
    fetched.current = true;
    fetching.current = true;
    (cacheChecked ? fetchAndCacheMissingAvatar : fetchAndCacheAvatar)(id)
      .then((dataUrl) => {
        if (!mounted.current) return;
        if (dataUrl) {
          srcIsFallback.current = false;
          setFailed(false);
          setLoaded(false);
          setImage(dataUrl);
        } else {
          // Nothing to show: the initial, not a broken image.
          setFailed(true);
        }
      })
      .catch(() => {
        if (mounted.current) setFailed(true);
      })
      .finally(() => {
        fetching.current = false;
      });
  };

  useEffect(() => {
    // a picture handed over after mounting (the caller's map caught up with the cache) is shown too
    if (preloaded) {
      srcIsFallback.current = false;
      setFailed(false);
      return;
    }
    let cancelled = false;
    let cancelFetch: (() => void) | null = null;
    setFailed(false);
    setLoaded(false);
    srcIsFallback.current = false;
    if (!channelId) {
      setImage(src || null);
      return;
    }
    const notCached = () => {
      if (src) {
        srcIsFallback.current = true;
        setImage(src);
      } else {
        setImage(null);
        cancelFetch = fetchWhenIdle(() => fetchAvatar(channelId));
      }
    };
    if (cacheChecked) notCached();
    else {
      getCachedAvatar(channelId)
        .catch(() => null)
        .then((cached) => {
          if (cancelled) return;
          if (!cached) return notCached();
          setImage(cached);
          setLoaded(true);
        });
    }
    return () => {
      cancelled = true;
      cancelFetch?.();
    };
    // fetchAvatar only reads refs
  }, [channelId, src, preloaded, cacheChecked]);

  const onError = () => {
    if (srcIsFallback.current && !fetched.current && channelId) {
      fetchAvatar(channelId);
      return;
    }
    setFailed(true);
  };

  const side = size ? (fluid ? FLUID[size] : `${PIXELS[size]}px`) : undefined;
  const shown = preloaded ?? image;
  const showImage = !!shown && !failed;
  const initialState = !showImage ? "avatar__initial" : loaded ? "avatar__initial avatar__initial--covered" : "avatar__initial avatar__initial--pulsing";

  return (
    <div
      className={className ? `avatar ${className}` : "avatar"}
      style={side ? { width: side, height: side } : undefined}
      title={channelHandle || name}
      data-testid="channel-avatar"
    >
      <span
        className={initialState}
        style={{ background: avatarColor(name), fontSize: size ? TEXT[size] : (INITIAL_TEXT[initialSize] ?? INITIAL_TEXT.sm) }}
      >
        {avatarInitial(name)}
      </span>
      {showImage && (
        <img
          src={shown}
          alt={name}
          loading={eager ? "eager" : "lazy"}
          referrerPolicy="no-referrer"
          className={loaded ? "avatar__image avatar__image--loaded" : "avatar__image"}
          onLoad={() => setLoaded(true)}
          onError={onError}
          draggable={false}
        />
      )}
    </div>
  );
}
