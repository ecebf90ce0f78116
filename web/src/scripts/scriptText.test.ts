import { describe, expect, it } from "vitest";
import { duplicateIds, formatTimeAgo, hashScriptText, pressSelection, toParagraphs, topChannelsByGain, EMPTY_SELECTION } from "./scriptText";

describe("toParagraphs", () => {
  it("groups sentences four to a paragraph", () => {
    const nine = Array.from({ length: 9 }, (_, i) => `S${i + 1}.`).join(" ");
    expect(toParagraphs(nine)).toBe("S1. S2. S3. S4.\n\nS5. S6. S7. S8.\n\nS9.");
    expect(toParagraphs("Really? Yes! [Music] Ok.")).toBe("Really? Yes! Ok.");
    expect(toParagraphs("[Music]")).toBe("");
  });
});

describe("hashScriptText", () => {
  it.each([
    ["", "0"],
    ["a", "97"],
    ["abc", "96354"],
    // wraps past 2^31 to a negative signed value
    ["hello world", "1794106052"],
    ["the quick brown fox jumps", "-1260104088"],
  ])("%j -> %s", (text, hash) => {
    expect(hashScriptText(text)).toBe(hash);
  });
});

describe("duplicate marks", () => {
  const long = "word ".repeat(120); // 600 code units
  it.each([
    ["letter case", "Hello There friend", "hello there FRIEND", true],
    ["line breaks and runs of blanks", "one two\nthree", "one   two\r\n\tthree", true],
    ["a difference after the first 500 code units", `${long}tail A`, `${long}tail B`, true],
    ["a difference within the first 500 code units", "one two three", "one two four", false],
  ])("%s", (_case, first, later, marked) => {
    const scripts = [
      { id: 1, text: first },
      { id: 2, text: later },
    ];
    expect([...duplicateIds(scripts)]).toEqual(marked ? [2] : []);
  });

  it("marks every later copy, never the first", () => {
    const scripts = [1, 2, 3].map((id) => ({ id, text: "Same text." }));
    expect([...duplicateIds(scripts)]).toEqual([2, 3]);
  });
});

describe("formatTimeAgo", () => {
  const now = Date.parse("2026-12-14T12:00:00Z");
  const ago = (ms: number) => new Date(now - ms).toISOString().slice(0, 19).replace("T", " ");
  const minute = 60_000;
  it.each([
    [59_000, "Just now"],
    [minute, "1m ago"],
    [59 * minute + 59_000, "59m ago"],
    [60 * minute, "1h ago"],
    [24 * 60 * minute - 1_000, "23h ago"],
    [24 * 60 * minute, "1d ago"],
    [7 * 24 * 60 * minute - 1_000, "6d ago"],
  ])("%i ms ago -> %s", (ms, text) => {
    expect(formatTimeAgo(ago(ms), now)).toBe(text);
  });

  it("reads stored times without a zone as UTC and shows a date from seven days on", () => {
    expect(formatTimeAgo("2026-12-14 11:30:00", now)).toBe("30m ago");
    expect(formatTimeAgo("2026-12-07 12:00:00", now)).toMatch(/^Dec [67]$/);
  });
});

describe("pressSelection", () => {
  const listed = [10, 11, 12, 13, 14];
  const plain = { toggle: false, range: false };
  const ctrl = { toggle: true, range: false };
  const shift = { toggle: false, range: true };

  it("Shift without a prior Ctrl-press selects nothing", () => {
    expect(pressSelection(EMPTY_SELECTION, listed, 3, shift).ids.size).toBe(0);
  });

  it("Ctrl toggles and anchors; Shift adds the range in either direction; a plain press clears", () => {
    let s = pressSelection(EMPTY_SELECTION, listed, 3, ctrl);
    expect([...s.ids]).toEqual([13]);
    s = pressSelection(s, listed, 1, shift);
    expect([...s.ids].sort()).toEqual([11, 12, 13]);
    s = pressSelection(s, listed, 3, ctrl);
    expect([...s.ids].sort()).toEqual([11, 12]);
    expect(pressSelection(s, listed, 0, plain).ids.size).toBe(0);
  });
});

describe("topChannelsByGain", () => {
  it("orders by average daily gain, and by total views for channels without history", () => {
    const channels = [
      { id: "a", total_views: 10 },
      { id: "b", total_views: 5_000 },
      { id: "c", total_views: 1 },
      { id: "d", total_views: 900 },
    ];
    expect(topChannelsByGain(channels, { a: 2_000, c: 50 }).map((c) => c.id)).toEqual(["b", "a", "d"]);
    expect(topChannelsByGain(channels, {}).map((c) => c.id)).toEqual(["b", "d", "a"]);
  });
});
