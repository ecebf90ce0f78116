import { describe, expect, it } from "vitest";
import type { CategorySummary, ChannelRow, ViewStatsEntry } from "../data";
import {
  avgDailyViews,
  categoryChartSeries,
  categoryStats,
  channelChartSeries,
  channelLineColors,
  chartedChannels,
  detailRowFigures,
  fastestGrowingCategories,
  fastestGrowingChannels,
  formatPercent,
  RANGES,
  type History,
  rankByAvgDailyViews,
  topCategories,
  topChannels,
} from "./researchStats";

const channel = (id: string, subscriber_count: number | null = null): ChannelRow => ({
  id,
  name: id,
  profile_picture: null,
  subscriber_count,
  total_views: null,
  video_count: null,
  created_at: null,
  archived: 0,
  json_profile: null,
  custom_url: null,
});
const category = (id: number, color: string | null = null): CategorySummary => ({ id, name: `cat${id}`, color });

/** n days ending on 2024-03-31 with the given daily views (a function of the position) and subscribers. */
function days(n: number, views: (i: number) => number | null, subs: (i: number) => number | null = () => 0): ViewStatsEntry[] {
  const end = Date.UTC(2024, 2, 31);
  return Array.from({ length: n }, (_, i) => ({
    date: new Date(end - (n - 1 - i) * 86400000).toISOString().slice(0, 10),
    subscriberCount: null,
    subscriberCountDelta: subs(i),
    viewCount: null,
    viewCountDelta: views(i),
    videoCount: null,
    videoCountDelta: null,
    isToday: null,
  }));
}

describe("range numbers", () => {
  it("every subtitle names the span its sums cover", () => {
    for (const r of Object.values(RANGES)) expect(r.days).toBe(r.window);
    expect(RANGES["3M"]).toEqual({ window: 90, growth: 45, days: 90 });
  });
});

describe("per-category statistics", () => {
  it.each([
    {
      label: "averages divide by every channel of the category, with or without history",
      size: 4,
      history: { a: days(10, () => 100) },
      range: "28D" as const,
      expected: { total: 1000, avgViewsPerChannel: 250, recent: 0, previous: 0, growthPercent: 0, viewsChange: 0 },
    },
    {
      label: "20 entries on 28D: all summed, recent counted (G=14), previous not (needs 28)",
      size: 1,
      history: { a: days(20, () => 10) },
      range: "28D" as const,
      expected: { total: 200, recent: 140, previous: 0, growthPercent: 100, viewsChange: 140 },
    },
    {
      label: "28 entries on 28D: growth of the last 14 over the 14 before",
      size: 2,
      history: { a: days(28, (i) => (i < 14 ? 10 : 15)), b: days(28, (i) => (i < 14 ? 10 : 5)) },
      range: "28D" as const,
      expected: { recent: 140, previous: 140, growthPercent: 0, viewsChange: 0 },
    },
    {
      label: "3M sums the last 90 entries, missing values count 0",
      size: 1,
      history: { a: days(120, (i) => (i % 2 ? null : 2)) },
      range: "3M" as const,
      expected: { total: 90, recent: 44, previous: 46 },
    },
  ])("$label", ({ size, history, range, expected }) => {
    const channels = ["a", "b", "c", "d"].slice(0, size).map((id) => channel(id));
    const [stats] = categoryStats([category(1)], { 1: channels }, history as History, range);
    expect(stats).toMatchObject(expected);
  });

  it("top channel: the largest window sum, the first on a tie, a sum of 0 still qualifies", () => {
    const byCategory = { 1: [channel("a"), channel("b"), channel("c")], 2: [channel("z")] };
    const history = { a: days(3, () => 5), b: days(3, () => 5), z: days(3, () => 0) };
    const [one, two] = categoryStats([category(1), category(2)], byCategory, history, "7D");
    expect(one.topChannel?.id).toBe("a");
    expect(two.topChannel?.id).toBe("z");
  });

  it("ranked categories: top by average then total; growth needs a change and a channel", () => {
    const cats = [category(1), category(2), category(3), category(4)];
    const byCategory = {
      1: [channel("a"), channel("a2")],
      2: [channel("b")],
      3: [channel("c")],
      4: [],
    };
    const history = {
      a: days(28, () => 10),
      a2: days(28, () => 10),
      b: days(28, (i) => (i < 14 ? 5 : 15)),
      c: days(28, () => 0),
    };
    const stats = categoryStats(cats, byCategory, history, "28D");
    // 1 and 2 both average 280 per channel; 1 has the larger total
    expect(topCategories(stats).map((s) => s.category.id)).toEqual([1, 2]);
    expect(fastestGrowingCategories(stats).map((s) => [s.category.id, s.growthPercent])).toEqual([[2, 200]]);
  });
});

describe("average daily views", () => {
  it.each([
    [undefined, "7D", null],
    [days(3, () => 10), "7D", 10],
    [days(10, (i) => (i >= 9 ? 8 : 1)), "7D", 2], // (6 + 8) / 7 = 2.0
    [days(2, (i) => (i ? 2 : 1)), "28D", 2], // 1.5 rounds up
  ] as const)("%#", (entries, range, expected) => {
    expect(avgDailyViews(entries as ViewStatsEntry[] | undefined, range)).toBe(expected);
  });

  it("category cards rank channels by it, none as 0, name order on ties", () => {
    const list = [channel("a"), channel("b"), channel("c"), channel("d")];
    const ranked = rankByAvgDailyViews(list, { b: days(3, () => 5), d: days(3, () => 5), c: days(3, () => 9) }, "7D");
    expect(ranked.map((c) => c.id)).toEqual(["c", "b", "d", "a"]);
  });
});

describe("channel chart", () => {
  const cats = [category(1), category(2)];
  const byCategory = { 1: [channel("a"), channel("b")], 2: [channel("b"), channel("c")] };

  it("without a filter: by whole-history total, hidden first categories left out, at most 10", () => {
    const history = { a: days(5, () => 1), b: days(5, () => 3), c: days(5, () => 2) };
    const none = new Set<number>();
    expect(chartedChannels(cats, byCategory, history, { categoryId: null, hiddenFromChannelView: none }).map((c) => c.id)).toEqual(["b", "c", "a"]);
    // b's first category is 1: hiding 1 leaves c only
    expect(chartedChannels(cats, byCategory, history, { categoryId: null, hiddenFromChannelView: new Set([1]) }).map((c) => c.id)).toEqual(["c"]);
    const many: Record<number, ChannelRow[]> = { 1: Array.from({ length: 12 }, (_, i) => channel(`x${i}`)) };
    const manyHistory = Object.fromEntries(many[1].map((c, i) => [c.id, days(2, () => i)]));
    expect(chartedChannels([category(1)], many, manyHistory, { categoryId: null, hiddenFromChannelView: none })).toHaveLength(10);
  });

  it("with a filter: that category's channels with history, none when it is hidden", () => {
    const history = { b: days(2, () => 1), c: days(2, () => 9) };
    expect(chartedChannels(cats, byCategory, history, { categoryId: 2, hiddenFromChannelView: new Set() }).map((c) => c.id)).toEqual(["b", "c"]);
    expect(chartedChannels(cats, byCategory, history, { categoryId: 2, hiddenFromChannelView: new Set([2]) })).toEqual([]);
  });

  it("series: the last W distinct days; a missing day is 0", () => {
    const a = days(10, (i) => i);
    const c = days(3, () => 7).slice(0, 2); // ends two days earlier than a... then re-dated below
    const history = { a, c: c.map((e, i) => ({ ...e, date: a[8 + i - 1].date })) };
    const series = channelChartSeries([channel("a"), channel("c")], history, "7D");
    expect(series).toHaveLength(7);
    expect(series.at(-1)).toMatchObject({ date: "2024-03-31", label: "Mar 31", ch_a: 9, ch_c: 0 });
    expect(series.at(-2)).toMatchObject({ ch_a: 8, ch_c: 7 });
  });
});

describe("category chart", () => {
  it("averages per channel per day, rounded; a day missing in one channel lowers it", () => {
    const cats = [category(1), category(2)];
    const byCategory = { 1: [channel("a"), channel("b"), channel("c")], 2: [] };
    const a = days(2, () => 10);
    const history = { a, b: [a[1]].map((e) => ({ ...e, viewCountDelta: 5 })) };
    const series = categoryChartSeries(cats, byCategory, history, "7D");
    expect(series.map((p) => [p.cat_1, p.cat_2])).toEqual([
      [3, 0], // 10 / 3 = 3.33
      [5, 0], // 15 / 3
    ]);
  });

  it("is empty without categories or without any history", () => {
    expect(categoryChartSeries([], {}, { a: days(2, () => 1) }, "7D")).toEqual([]);
    expect(categoryChartSeries([category(1)], { 1: [channel("a")] }, {}, "7D")).toEqual([]);
  });
});

describe("line colours", () => {
  it("three channels of a colourless third category: palette colour 3 spread by hue and lightness", () => {
    const cats = [category(1, "#123456"), category(2, "#654321"), category(3)];
    const list = [channel("a"), channel("b"), channel("c")];
    const colors = channelLineColors(list, cats, { 3: list });
    // #FFD600 is hsl(50.4, 100, 50): saturation clamps to 80; hue -15/0/+15, lightness 42/50/58
    expect(colors).toEqual({ a: "#c17a15", b: "#e6c519", c: "#daea3e" });
  });

  it("groups by the last category holding the channel; one channel keeps the base; no category is indigo", () => {
    const cats = [category(1, "#FF0000"), category(2, "#00FF00")];
    const colors = channelLineColors([channel("a"), channel("z")], cats, { 1: [channel("a")], 2: [channel("a")] });
    expect(colors).toEqual({ a: "#00FF00", z: "#6366F1" });
  });
});

describe("top performing channels", () => {
  it("sums of the window, positive only, five at most", () => {
    const tracked = ["a", "b", "c", "d", "e", "f", "g"].map((id) => channel(id));
    const history = Object.fromEntries(tracked.map((c, i) => [c.id, days(3, () => i)]));
    const top = topChannels(tracked, history, "7D");
    expect(top.bySubscribers).toBe(false);
    expect(top.rows.map((r) => [r.channel.id, r.value])).toEqual([["g", 18], ["f", 15], ["e", 12], ["d", 9], ["c", 6]]);
  });

  it("falls back to subscriber counts when no channel has positive views", () => {
    const tracked = [channel("a", 5), channel("b", 0), channel("c", 50)];
    const top = topChannels(tracked, { a: days(3, () => 0) }, "7D");
    expect(top).toEqual({ bySubscribers: true, rows: [{ channel: tracked[2], value: 50 }, { channel: tracked[0], value: 5 }] });
  });
});

describe("fastest growing channels", () => {
  it.each([
    { label: "7D with 10 entries: recent the last 7, previous the 3 before", entries: days(10, (i) => (i < 3 ? 10 : 20)), metric: "views", expected: { recent: 140, previous: 30 } },
    { label: "fewer than G entries: left out", entries: days(6, () => 1), metric: "views", expected: null },
    { label: "nothing before: New", entries: days(7, () => 3), metric: "views", expected: { recent: 21, previous: 0, percent: null } },
    { label: "negative previous subscribers: left out", entries: days(10, () => 0, (i) => (i < 3 ? -5 : 2)), metric: "subscribers", expected: null },
    { label: "no growth at all: left out", entries: days(10, () => 0), metric: "views", expected: null },
  ] as const)("$label", ({ entries, metric, expected }) => {
    const rows = fastestGrowingChannels([channel("a")], { a: entries as ViewStatsEntry[] }, "7D", metric);
    if (expected === null) expect(rows).toEqual([]);
    else expect(rows[0]).toMatchObject(expected);
  });

  it("percentages first (highest first), then New by recent, five at most", () => {
    const ids = ["p1", "p2", "n1", "n2", "p3", "n3"];
    const history = {
      p1: days(14, (i) => (i < 7 ? 10 : 20)), // +100%
      p2: days(14, (i) => (i < 7 ? 10 : 40)), // +300%
      p3: days(14, (i) => (i < 7 ? 10 : 5)), // -50%
      n1: days(7, () => 1),
      n2: days(7, () => 3),
      n3: days(7, () => 2),
    };
    const rows = fastestGrowingChannels(ids.map((id) => channel(id)), history, "7D", "views");
    expect(rows.map((r) => r.channel.id)).toEqual(["p2", "p1", "p3", "n2", "n3"]);
    expect(rows[0].percent).toBe(300);
  });
});

describe("detail rows and percent text", () => {
  it("uses the last 28 entries whatever the range; the sparkline is in percent of the peak (at least 1)", () => {
    expect(detailRowFigures(days(30, (i) => (i < 2 ? 1000 : 4)))).toEqual({ avg: 4, spark: Array(28).fill(100) });
    expect(detailRowFigures(days(2, () => 0))).toEqual({ avg: 0, spark: [0, 0] });
    expect(detailRowFigures([])).toBeNull();
  });

  it.each([
    [12.5, "+13%"],
    [0, "0%"],
    [-3.5, "-3%"],
    [-3.6, "-4%"],
  ])("%d -> %s", (value, text) => {
    expect(formatPercent(value)).toBe(text);
  });
});
