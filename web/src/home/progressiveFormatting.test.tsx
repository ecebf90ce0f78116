import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EAGER_ROWS, IDLE_BATCH, useProgressiveFormatting } from "./useProgressiveFormatting";

const list = (n: number, tag = "m") => Array.from({ length: n }, (_, i) => ({ id: `${tag}${i}` }));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup(following: boolean) {
  const box = document.createElement("div");
  const scrollToEnd = vi.fn();
  const hook = renderHook(({ messages }) => useProgressiveFormatting(messages, { current: box }, () => following, scrollToEnd), {
    initialProps: { messages: [] as { id: string }[] },
  });
  const show = (messages: { id: string }[]) => {
    box.replaceChildren(...messages.map(() => document.createElement("div")));
    hook.rerender({ messages });
  };
  const idle = () => act(() => vi.advanceTimersByTime(60));
  return { hook, show, idle, scrollToEnd };
}

describe("formatting a conversation's rows", () => {
  it("formats the newest rows of an opened conversation at once and the older ones in idle batches", () => {
    const { hook, show, idle, scrollToEnd } = setup(true);
    const opened = list(100);
    show(opened);
    expect(hook.result.current).toBe(100 - EAGER_ROWS);
    idle();
    expect(hook.result.current).toBe(100 - EAGER_ROWS - IDLE_BATCH);
    expect(scrollToEnd).toHaveBeenCalled(); // the view keeps following the newest message
    for (let i = 0; i < 20; i++) idle();
    expect(hook.result.current).toBe(0);

    // A send adds rows at the end: they and every earlier row stay formatted.
    show([...opened, { id: "new" }]);
    expect(hook.result.current).toBe(0);

    // Another conversation starts over; a short one is formatted whole.
    show(list(30, "x"));
    expect(hook.result.current).toBe(30 - EAGER_ROWS);
    show(list(3, "y"));
    expect(hook.result.current).toBe(0);
  });

  it("keeps the rows in view in place while older rows grow above them", () => {
    const box = document.createElement("div");
    const scrollToEnd = vi.fn();
    const messages = list(60);
    box.replaceChildren(...messages.map(() => document.createElement("div")));
    const anchor = box.children[60 - EAGER_ROWS] as HTMLElement;
    // The first formatted row sits 100 px down the view, then 340 px once the rows above it are formatted.
    const tops = [100, 340];
    anchor.getBoundingClientRect = () => ({ top: tops.shift() ?? 340 }) as DOMRect;
    box.scrollTop = 500;
    const hook = renderHook(() => useProgressiveFormatting(messages, { current: box }, () => false, scrollToEnd));
    expect(hook.result.current).toBe(60 - EAGER_ROWS);
    act(() => vi.advanceTimersByTime(60));
    expect(hook.result.current).toBe(60 - EAGER_ROWS - IDLE_BATCH);
    expect(box.scrollTop).toBe(740);
    expect(scrollToEnd).not.toHaveBeenCalled();
  });
});
