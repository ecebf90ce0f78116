import { describe, expect, it } from "vitest";
import type { ChannelStatsRow, ViewStatsEntry } from "../data";
import { historyAfterLookups, historyFromSnapshots } from "./viewHistory";

const row = (date: string, total_views: number, views_delta: number, subs_delta = 0, subscriber_count: number | null = null): ChannelStatsRow => ({
  channel_id: "c",
  date,
  total_views,
  subscriber_count,
  video_count: null,
  views_delta,
  subs_delta,
});
const entry = (date: string, views: number): ViewStatsEntry => ({
  date,
  subscriberCount: null,
  subscriberCountDelta: 0,
  viewCount: null,
  viewCountDelta: views,
  videoCount: null,
  videoCountDelta: null,
  isToday: null,
});
const daily = (entries: ViewStatsEntry[]) => entries.map((e) => [e.date, e.viewCountDelta, e.subscriberCountDelta]);

describe("view history from stored snapshots", () => {
  it.each([
    ["no snapshots", [], []],
    // the first snapshot only marks where counting starts
    ["one snapshot", [row("2026-01-01", 100, 0)], []],
    [
      "daily snapshots",
      [row("2026-01-01", 100, 0), row("2026-01-02", 130, 30, 2), row("2026-01-03", 125, -5, -1)],
      [
        ["2026-01-02", 30, 2],
        ["2026-01-03", -5, -1],
      ],
    ],
    [
      "a gap of three days spreads its gain over them, the remainder on the last",
      [row("2026-01-30", 100, 0), row("2026-02-02", 200, 100, 4)],
      [
        ["2026-01-31", 33, 1],
        ["2026-02-01", 33, 1],
        ["2026-02-02", 34, 2],
      ],
    ],
    ["a loss over two days", [row("2026-01-01", 100, 0), row("2026-01-03", 93, -7)], [["2026-01-02", -3, 0], ["2026-01-03", -4, 0]]],
  ])("%s", (_case, rows, expected) => {
    expect(daily(historyFromSnapshots(rows))).toEqual(expected);
  });

  it("keeps the counts of the day a snapshot was taken", () => {
    const [day] = historyFromSnapshots([row("2026-01-01", 100, 0), row("2026-01-02", 130, 30, 2, 5000)]);
    expect(day).toMatchObject({ viewCount: 130, subscriberCount: 5000 });
  });
});

describe("view history after a round of lookups", () => {
  const shown = { a: [entry("2026-01-01", 5)], b: [entry("2026-01-01", 6)] };
  const stored = { c: [row("2026-01-01", 1, 0), row("2026-01-02", 4, 3)], a: [row("2026-01-01", 1, 0), row("2026-01-02", 9, 8)] };
  it.each([
    ["an answer replaces what was shown", { answers: { a: [entry("2026-01-02", 7)] }, failures: {} }, { a: [entry("2026-01-02", 7)], b: shown.b }],
    ["an empty answer leaves the channel without history", { answers: { a: [] }, failures: {} }, { b: shown.b }],
    ["a failed lookup keeps what was shown, not the snapshots", { answers: {}, failures: { a: "down" } }, shown],
    ["a failed lookup of a channel with nothing shown takes its snapshots", { answers: {}, failures: { c: "down" } }, { ...shown, c: [{ ...entry("2026-01-02", 3), viewCount: 4 }] }],
    ["nothing shown and nothing stored: still nothing", { answers: {}, failures: { d: "down" } }, shown],
  ])("%s", (_case, round, expected) => {
    expect(historyAfterLookups(shown, round, stored)).toEqual(expected);
  });
});
