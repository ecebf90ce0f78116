import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from "react";

/** Newest rows shown at once when a conversation is opened: about a screen of them, far fewer than a long one. */
export const TAIL_ROWS = 12;
/** Older rows added above per step as the view nears the top of what is shown. */
export const OLDER_BATCH = 24;

/** Older rows are needed once the view is within half a screen of the top of what is shown. */
const nearTop = (el: HTMLElement) => el.scrollTop < el.clientHeight / 2;

/** True when `next` is `prev` with messages added at its end (a send), not another conversation. */
function continues<T>(prev: readonly T[], next: readonly T[]): boolean {
  if (next.length < prev.length) return false;
  if (prev.length === 0) return next.length <= TAIL_ROWS;
  return next[prev.length - 1] === prev[prev.length - 1];
}

/**
 * The index of the first row shown, and the scroll handler for the box. Laying out and painting a
 * long conversation's rows is the most of opening it, so an opened conversation shows about a screen
 * of its newest rows and jumps to the end; older rows are added a batch at a time while the view is
 * within half a screen of the top, keeping the rows in view where they are. Messages added by a send keep every shown row and
 * scroll smoothly into view (`scrollToEnd`).
 */
export function useMessageWindow<T>(
  messages: readonly T[],
  box: RefObject<HTMLElement | null>,
  scrollToEnd: () => void,
): { shownFrom: number; onScroll: () => void } {
  const [state, setState] = useState(() => ({ list: messages, from: Math.max(0, messages.length - TAIL_ROWS), opened: true }));
  let current = state;
  if (state.list !== messages) {
    const sent = continues(state.list, messages);
    current = { list: messages, from: sent ? Math.min(state.from, messages.length) : Math.max(0, messages.length - TAIL_ROWS), opened: !sent };
    setState(current);
  }

  // The scroll height and offset before older rows were added, to keep the rows in view in place.
  const before = useRef<{ height: number; top: number; from: number } | null>(null);

  const shownFrom = useRef(current.from);
  shownFrom.current = current.from;

  // Adds `count` older rows above, or a batch; none while the view is not near the top.
  const addOlder = useCallback(
    (count = OLDER_BATCH) => {
      const el = box.current;
      if (!el || before.current || shownFrom.current === 0 || !nearTop(el)) return;
      before.current = { height: el.scrollHeight, top: el.scrollTop, from: shownFrom.current };
      setState((s) => ({ ...s, from: Math.max(0, s.from - count) }));
    },
    [box],
  );
  const onScroll = useCallback(() => addOlder(), [addOlder]);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    if (state.opened) {
      el.scrollTop = el.scrollHeight;
    } else {
      scrollToEnd();
    }
    // A tail shorter than the view has no scroll to ask for more: as many older rows as, at the
    // height of those shown, put the view a screen below the top.
    const shown = state.list.length - shownFrom.current;
    const rowHeight = shown > 0 ? el.scrollHeight / shown : 0;
    const missing = Math.max(el.clientHeight - el.scrollTop, 2 * el.clientHeight - el.scrollHeight);
    addOlder(rowHeight > 0 ? Math.max(1, Math.ceil(missing / rowHeight)) : OLDER_BATCH);
    // Only a new list scrolls to the end: older rows added above keep the view where it is (below).
  }, [state.list, state.opened, box, scrollToEnd, addOlder]);

  useLayoutEffect(() => {
    const b = before.current;
    const el = box.current;
    // Rows asked for in this same commit (an opening's fill) are not shown yet.
    if (!b || !el || b.from === state.from) return;
    before.current = null;
    el.scrollTop = b.top + (el.scrollHeight - b.height);
    onScroll();
  }, [state.from, box, onScroll]);

  return { shownFrom: current.from, onScroll };
}
