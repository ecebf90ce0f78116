import { afterAll, beforeEach, describe, expect, it } from "vitest";
import type { ChannelAnalytics, TimeSeriesPoint } from "../../data";
import {
  analysisWindow,
  approximateFromSnapshots,
  channelColor,
  chartRows,
  combineAnalytics,
  combinePanelErrors,
  datesBetween,
  EMPTY_ANALYTICS,
  fillMissingDays,
  formatAxisDate,
  formatDuration,
  formatLongDate,
  gridColour,
  growth,
  growthText,
  mergeCountries,
  mergeTopVideos,
  mergeTraffic,
  panelErrorText,
  parseMyChannelInput,
  trimTrailingZeroDays,
  zeroPoint,
} from "./myChannelsMath";

const point = (date: string, views: number, extra: Partial<TimeSeriesPoint> = {}): TimeSeriesPoint => ({ ...zeroPoint(date), views, ...extra });
const NOW = Date.parse("2024-05-10T10:00:00Z");
const savedTz = process.env.TZ;
afterAll(() => {
  process.env.TZ = savedTz;
});

describe.each(["UTC", "America/Los_Angeles", "Pacific/Auckland"])("in the zone %s", (zone) => {
  beforeEach(() => {
    process.env.TZ = zone;
  });

  it("takes the analysis window in UTC dates, 48 hours back", () => {
    expect(analysisWindow("7d", NOW)).toEqual({ startDate: "2024-05-01", endDate: "2024-05-08" });
    expect(analysisWindow("28d", NOW).startDate).toBe("2024-04-10");
    expect(analysisWindow("365d", NOW)).toEqual({ startDate: "2023-05-09", endDate: "2024-05-08" });
  });

  it("fills one point per date, later duplicates win, outside dates dropped", () => {
    const filled = fillMissingDays(
      [point("2024-05-02", 5), point("2024-05-05", 7), point("2024-05-05", 9), point("2024-04-20", 99), point("2024-05-30", 99)],
      "2024-05-01",
      "2024-05-08",
    );
    expect(filled.map((p) => p.date)).toEqual([
      "2024-05-01",
      "2024-05-02",
      "2024-05-03",
      "2024-05-04",
      "2024-05-05",
      "2024-05-06",
      "2024-05-07",
      "2024-05-08",
    ]);
    expect(filled.map((p) => p.views)).toEqual([0, 5, 0, 0, 9, 0, 0, 0]);
    expect(filled[0]).toEqual(zeroPoint("2024-05-01"));
    expect(fillMissingDays([], "2024-05-01", "2024-05-08")).toEqual([]);
  });

  it.each([
    ["spring forward", "2024-03-08", "2024-03-12", 5],
    ["fall back", "2024-11-01", "2024-11-05", 5],
    ["Auckland's spring", "2024-09-27", "2024-10-01", 5],
    ["Auckland's autumn", "2024-04-05", "2024-04-09", 5],
  ])("keeps every date once across a daylight-saving change (%s)", (_c, start, end, n) => {
    const dates = fillMissingDays([point(start, 1)], start, end).map((p) => p.date);
    expect(dates).toHaveLength(n);
    expect(new Set(dates).size).toBe(n);
    expect(dates[n - 1]).toBe(end);
  });

  it("labels a calendar date as that day", () => {
    expect(formatAxisDate("2024-05-01")).toBe("May 1");
    expect(formatLongDate("2024-05-01")).toBe("Wednesday, May 1");
    // the labels toLocaleDateString gives the local midnight, a year of days and a text that is no date
    const day = (text: string) => {
      const [y, m, d] = text.split("-").map(Number);
      return new Date(y, (m || 1) - 1, d || 1);
    };
    const dates = [...datesBetween("2024-01-01", "2024-12-31"), "2024-02-30", "x"];
    expect(dates.map(formatAxisDate)).toEqual(dates.map((d) => day(d).toLocaleDateString("en-US", { month: "short", day: "numeric" })));
    expect(dates.map(formatLongDate)).toEqual(
      dates.map((d) => day(d).toLocaleDateString("en-US", { weekday: "long", month: "long", day: "numeric" })),
    );
  });
});

describe("parseMyChannelInput", () => {
  const id = "UC" + "a".repeat(20) + "_-";
  it.each([
    ["", null],
    ["   ", null],
    [id, { type: "id", value: id }],
    [`  ${id}  `, { type: "id", value: id }],
    [`https://www.youtube.com/channel/${id}`, { type: "id", value: id }],
    [`youtube.com/channel/${id}/videos`, { type: "id", value: id }],
    ["https://youtube.com/@some.name", { type: "search", value: "@some.name" }],
    ["youtube.com/@some_name-1/shorts", { type: "search", value: "@some_name-1" }],
    ["https://www.youtube.com/c/Custom", { type: "search", value: "Custom" }],
    ["https://www.youtube.com/user/Old.Name", { type: "search", value: "Old.Name" }],
    ["UCshort", { type: "search", value: "UCshort" }],
    ["@handle", { type: "search", value: "@handle" }],
    ["cooking shorts", { type: "search", value: "cooking shorts" }],
  ])("%j", (text, expected) => {
    expect(parseMyChannelInput(text)).toEqual(expected);
  });
});

describe("growth", () => {
  const series = (values: number[], key: "views" | "net_subscribers" | "revenue" = "views") =>
    values.map((v, i) => point(`2024-05-${String(i + 1).padStart(2, "0")}`, key === "views" ? v : 0, { [key]: v }));
  it.each([
    ["seven flat points", series([5, 5, 5, 5, 5, 5, 5]), "views", "↑ 0.0%"],
    ["A 100 to B 150", series([50, 50, 0, 75, 75]), "views", "↑ 50.0%"],
    ["a fall", series([100, 100, 50, 50]), "views", "↓ 50.0%"],
    ["net subscribers from a loss", series([-5, -5, 5, 5], "net_subscribers"), "net_subscribers", "↑ 200.0%"],
    ["revenue", series([1, 1, 3, 3], "revenue"), "revenue", "↑ 200.0%"],
  ] as const)("%s", (_c, s, metric, text) => {
    expect(growthText(growth(s, metric)!).text).toBe(text);
  });
  it.each([
    ["A of 0", series([0, 0, 5, 5])],
    ["fewer than four points", series([1, 2, 3])],
  ])("none for %s", (_c, s) => {
    expect(growth(s, "views")).toBeNull();
  });
  it("the middle point of an odd series counts on neither side", () => {
    expect(growth(series([10, 10, 10, 1000, 10, 10, 10]), "views")).toBe(0);
  });
});

describe("series and merges", () => {
  it.each([
    [[1, 2, 0, 0], [1, 2]],
    [[0, 0, 0], [0]],
    [[0, 3, 0], [0, 3]],
    [[], []],
  ])("trimTrailingZeroDays %j", (views, kept) => {
    const s = views.map((v, i) => point(`2024-05-0${i + 1}`, v));
    expect(trimTrailingZeroDays(s).map((p) => p.views)).toEqual(kept);
  });

  it("chart rows run to the latest last date; a channel without the date has no value", () => {
    const a = [point("2024-05-04", 1), point("2024-05-05", 2), point("2024-05-06", 0), point("2024-05-07", 0)];
    const b = [point("2024-05-06", 3), point("2024-05-07", 4, { net_subscribers: -2, revenue: 1.5 }), point("2024-05-08", 0)];
    const rows = chartRows([
      ["A", a],
      ["B", b],
    ]);
    expect(rows.map((r) => r.date)).toEqual(["2024-05-04", "2024-05-05", "2024-05-06", "2024-05-07"]);
    expect(rows[3]).toEqual({ date: "2024-05-07", B_views: 4, B_revenue: 1.5, B_subs: -2 });
    expect(rows[0]).toEqual({ date: "2024-05-04", A_views: 1, A_revenue: 0, A_subs: 0 });
  });

  it("merges top videos most viewed first, each with the channel whose list holds it", () => {
    const video = (id: string, views: number) => ({ video_id: id, title: id, thumbnail: "", views, watch_time_minutes: 0, average_view_duration: 0 });
    const merged = mergeTopVideos([
      ["UCa", [video("a1", 50), video("shared", 10)]],
      ["UCb", [video("b1", 70), video("shared", 10), video("b2", 5), video("b3", 1)]],
    ]);
    expect(merged.map((m) => `${m.channelId}:${m.video.video_id}`)).toEqual(["UCb:b1", "UCa:a1", "UCa:shared", "UCb:shared", "UCb:b2"]);
  });

  it("merges countries and traffic by key with shares of the merged total", () => {
    const c = (code: string, views: number) => ({ country_code: code, country_name: code, views, watch_time_minutes: 1, percentage: 99 });
    expect(mergeCountries([[c("US", 300)], [c("US", 100), c("DE", 400)]]).map((x) => [x.country_code, x.views, x.percentage.toFixed(1)])).toEqual([
      ["US", 400, "50.0"],
      ["DE", 400, "50.0"],
    ]);
    const t = (source_type: string, views: number) => ({ source_type, display_name: source_type, views, percentage: 1 });
    expect(mergeTraffic([[t("SHORTS", 30)], [t("SEARCH", 10), t("SHORTS", 60)]]).map((x) => [x.source_type, x.percentage])).toEqual([
      ["SHORTS", 90],
      ["SEARCH", 10],
    ]);
    expect(mergeTraffic([[t("X", 0)]])[0].percentage).toBe(0);
  });

  it("combines analytics with view-weighted means", () => {
    const a: ChannelAnalytics = { ...EMPTY_ANALYTICS, views: 100, average_view_duration: 10, estimated_revenue: 1 };
    const b: ChannelAnalytics = { ...EMPTY_ANALYTICS, views: 300, average_view_duration: 30, estimated_revenue: null };
    expect(combineAnalytics([a, b])).toMatchObject({ views: 400, average_view_duration: 25, estimated_revenue: 1 });
    expect(combineAnalytics([{ ...EMPTY_ANALYTICS, average_view_duration: 9 }])!.average_view_duration).toBe(0);
    expect(combineAnalytics([])).toBeNull();
  });

  it("panel errors: 403 reads as missing permission; the last channel's text wins", () => {
    expect(panelErrorText("Top videos API error (403 Forbidden): {}")).toBe("Permission denied");
    expect(panelErrorText("Network error: refused")).toBe("Network error: refused");
    expect(combinePanelErrors([{ topVideos: "a", traffic: "t" }, { topVideos: "b" }])).toEqual({ topVideos: "b", traffic: "t" });
  });
});

describe("formats and colours", () => {
  it.each([
    [119.6, "2:00"],
    [59.4, "59s"],
    [3725, "62:05"],
    [45, "45s"],
    [65, "1:05"],
  ])("formatDuration(%s) = %s", (s, text) => expect(formatDuration(s)).toBe(text));

  it("a chosen colour wins; defaults follow the list position", () => {
    const list = [
      { id: "a", channel_color: null },
      { id: "b", channel_color: "#FF2D55" },
      ...Array.from({ length: 7 }, (_, i) => ({ id: `x${i}`, channel_color: null })),
    ];
    expect(channelColor(list, "a")).toBe("#7c3aed");
    expect(channelColor(list, "b")).toBe("#FF2D55");
    expect(channelColor(list, "x6")).toBe("#7c3aed");
    expect(channelColor(list, "gone")).toBe("#7c3aed");
  });
});

describe("statistics approximation", () => {
  const window = { startDate: "2024-05-01", endDate: "2024-05-08" };
  it("sums the window's deltas and fills the series", () => {
    const result = approximateFromSnapshots(
      [
        { date: "2024-04-30", views_delta: 1000, subscriber_delta: 50 },
        { date: "2024-05-02", views_delta: 100, subscriber_delta: 5 },
        { date: "2024-05-03", views_delta: 50, subscriber_delta: -12 },
        { date: "2024-05-08", views_delta: null, subscriber_delta: null },
      ],
      window,
    )!;
    expect(result.analytics).toMatchObject({ views: 150, subscribers_gained: 5, subscribers_lost: 12, estimated_revenue: 0 });
    expect(result.series).toHaveLength(8);
    expect(result.series[2]).toEqual({ ...zeroPoint("2024-05-03"), views: 50, subscribers_lost: 12, net_subscribers: -12 });
  });
  it.each([
    ["no snapshot", []],
    ["snapshots only outside the window", [{ date: "2024-04-30", views_delta: 1000 }, { date: "2024-05-10", views_delta: 5, subscriber_delta: 1 }]],
  ])("%s leaves the figures unset, not zero", (_case, points) => {
    expect(approximateFromSnapshots(points, window)).toBeNull();
  });
});

describe("gridColour", () => {
  it.each([
    ["#333333", "#33333340"],
    ["rgba(255, 255, 255, 0.08)", "rgba(255, 255, 255, 0.08)"],
    ["  ", "rgba(128, 128, 128, 0.15)"],
  ])("%s gives %s", (border, expected) => {
    expect(gridColour(border)).toBe(expected);
  });
});
