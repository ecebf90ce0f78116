import { act, fireEvent, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OLDER_BATCH, TAIL_ROWS, useMessageWindow } from "./useMessageWindow";

type Message = { id: string };
const list = (n: number, tag = "m"): Message[] => Array.from({ length: n }, (_, i) => ({ id: `${tag}${i}` }));

// A box laid out like the browser would: rows of `rowHeight` px, a 300 px view, offsets clamped to the content.
const VIEW = 300;
let rowHeight = 50;
const offsets = new WeakMap<Element, number>();
const maxOffset = (el: HTMLElement) => Math.max(0, el.scrollHeight - el.clientHeight);
beforeEach(() => {
  rowHeight = 50;
  Object.defineProperties(HTMLElement.prototype, {
    scrollHeight: { configurable: true, get: function (this: HTMLElement) { return this.children.length * rowHeight; } },
    clientHeight: { configurable: true, get: () => VIEW },
    scrollTop: {
      configurable: true,
      get: function (this: HTMLElement) { return offsets.get(this) ?? 0; },
      set: function (this: HTMLElement, v: number) { offsets.set(this, Math.min(Math.max(0, v), maxOffset(this))); },
    },
  });
});
afterEach(() => {
  for (const p of ["scrollHeight", "clientHeight", "scrollTop"]) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[p];
});

function Conversation({ messages, scrollToEnd }: { messages: Message[]; scrollToEnd: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const { shownFrom, onScroll } = useMessageWindow(messages, box, scrollToEnd);
  return (
    <div ref={box} data-testid="box" onScroll={onScroll}>
      {messages.slice(shownFrom).map((m, i) => (
        <p key={shownFrom + i}>{m.id}</p>
      ))}
    </div>
  );
}

function setup() {
  const scrollToEnd = vi.fn();
  const view = render(<Conversation messages={[]} scrollToEnd={scrollToEnd} />);
  const show = (messages: Message[]) => view.rerender(<Conversation messages={messages} scrollToEnd={scrollToEnd} />);
  const box = () => screen.getByTestId("box");
  const rows = () => Array.from(box().children, (r) => r.textContent);
  const scrollTo = (top: number) => {
    box().scrollTop = top;
    act(() => void fireEvent.scroll(box()));
  };
  return { show, box, rows, scrollTo, scrollToEnd };
}

describe("showing a long conversation", () => {
  it("opens at its newest rows and adds older ones while scrolling up, keeping the rows in view in place", () => {
    const { show, box, rows, scrollTo, scrollToEnd } = setup();
    const opened = list(100);
    show(opened);
    expect(rows()).toHaveLength(TAIL_ROWS);
    expect(rows().at(-1)).toBe("m99");
    expect(box().scrollTop).toBe(maxOffset(box())); // jumped to the end, no smooth scroll through the rows
    expect(scrollToEnd).not.toHaveBeenCalled();

    // Further than half a screen from the top: nothing more is needed yet.
    scrollTo(VIEW / 2);
    expect(rows()).toHaveLength(TAIL_ROWS);

    // Within half a screen of the top: a batch is added above and the row at the top of the view stays there.
    const atTop = rows()[100 / rowHeight];
    scrollTo(100);
    expect(rows()).toHaveLength(TAIL_ROWS + OLDER_BATCH);
    expect(box().scrollTop).toBe(100 + OLDER_BATCH * rowHeight);
    expect(rows()[box().scrollTop / rowHeight]).toBe(atTop);

    // Every message is reachable: scrolling to the top until the first one is shown.
    for (let i = 0; i < 10 && rows()[0] !== "m0"; i++) scrollTo(0);
    expect(rows()).toEqual(opened.map((m) => m.id));

    // A send adds its rows at the end and scrolls there smoothly; every shown row stays.
    show([...opened, { id: "new" }]);
    expect(rows()).toHaveLength(101);
    expect(scrollToEnd).toHaveBeenCalledTimes(1);

    // Another conversation starts over at its newest rows; a short one is shown whole.
    show(list(60, "x"));
    expect(rows()).toEqual(list(60, "x").slice(-TAIL_ROWS).map((m) => m.id));
    show([]);
    show(list(3, "y"));
    expect(rows()).toEqual(["y0", "y1", "y2"]);
  });

  it.each([
    { rowHeight: 5, fill: 108 }, // the tail is 60 px in a 300 px view: there is nothing to scroll to ask for more
    { rowHeight: 30, fill: 8 }, // 360 px: the view is 60 px from the top, 8 rows put it a screen below it
  ])("adds as many older rows at once as put the view a screen below the top ($rowHeight px rows)", ({ rowHeight: height, fill }) => {
    rowHeight = height;
    const { show, box, rows } = setup();
    show(list(500));
    expect(rows()).toHaveLength(TAIL_ROWS + fill);
    expect(box().scrollTop).toBeGreaterThanOrEqual(VIEW);
    expect(rows().at(-1)).toBe("m499");
  });
});
