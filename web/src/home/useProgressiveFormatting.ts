import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { whenIdle } from "../shell/idle";

/** Newest rows formatted at once when a whole conversation is shown. */
export const EAGER_ROWS = 24;
/** Older rows formatted per idle period after that. */
export const IDLE_BATCH = 8;

/** True when `next` is `prev` with messages added at its end (a send), not another conversation. */
function continues<T>(prev: readonly T[], next: readonly T[]): boolean {
  if (next.length < prev.length) return false;
  if (prev.length === 0) return next.length <= EAGER_ROWS;
  return next[prev.length - 1] === prev[prev.length - 1];
}

/**
 * The index from which rows show their formatted (Markdown) form. Formatting a reply costs about a
 * millisecond, so a conversation opened whole formats its newest rows at once, which are the ones in
 * view, and the older ones a batch per idle period, newest first; rows added by a send are formatted
 * at once. While older rows grow above the view, the rows in view stay where they are (or the view
 * keeps following the newest message while `followingEnd` says so).
 */
export function useProgressiveFormatting<T>(
  messages: readonly T[],
  box: RefObject<HTMLElement | null>,
  followingEnd: () => boolean,
  scrollToEnd: () => void,
): number {
  const [state, setState] = useState(() => ({ list: messages, from: Math.max(0, messages.length - EAGER_ROWS) }));
  let from = state.from;
  if (state.list !== messages) {
    from = continues(state.list, messages) ? Math.min(state.from, messages.length) : Math.max(0, messages.length - EAGER_ROWS);
    setState({ list: messages, from });
  }

  // The first formatted row and its place in the view before a batch, to keep it there after.
  const anchor = useRef<{ index: number; top: number } | null>(null);

  useEffect(() => {
    if (state.from === 0) return;
    return whenIdle(() => {
      const row = box.current?.children[state.from] as HTMLElement | undefined;
      anchor.current = row ? { index: state.from, top: row.getBoundingClientRect().top } : null;
      setState((s) => (s.list === state.list ? { list: s.list, from: Math.max(0, s.from - IDLE_BATCH) } : s));
    }, 50);
  }, [state, box]);

  useLayoutEffect(() => {
    const a = anchor.current;
    anchor.current = null;
    const el = box.current;
    if (!a || !el) return;
    if (followingEnd()) {
      scrollToEnd();
      return;
    }
    const row = el.children[a.index] as HTMLElement | undefined;
    if (row) el.scrollTop += row.getBoundingClientRect().top - a.top;
  }, [state, box, followingEnd, scrollToEnd]);

  return from;
}
