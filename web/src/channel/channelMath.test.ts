import { describe, expect, it } from "vitest";
import type { ChannelShort, ViewStatsEntry } from "../data";
import { averageViewsPerVideo, historyPoints, outlierBadge, outlierMultiplier, quickSelect, unscrapedCount } from "./channelMath";

const short = (id: string, view_count = 0): ChannelShort => ({ id, title: id, thumbnail: "", published_at: "", view_count });

describe("outlier badge", () => {
  it.each([
    // views of the Short, channel views, channel videos, badge
    [3000, 10000, 10, { text: "3.0x", tier: "orange" }],
    [1400, 10000, 10, null], // 1.4x: no badge
    [1000, 10000, 10, null], // exactly the average
    [10000, 10000, 10, { text: "10.0x", tier: "accent" }],
    [5000, 10000, 10, { text: "5.0x", tier: "red" }],
    [2000, 10000, 10, { text: "2.0x", tier: "yellow" }],
    [1500, 10000, 10, { text: "1.5x", tier: "green" }],
    [30000, 10000, 0, { text: "3.0x", tier: "orange" }], // no videos: the total is the average
    [5, 0, 0, null], // no average
  ] as const)("%d views of %d/%d videos", (views, channelViews, videos, badge) => {
    expect(outlierBadge(outlierMultiplier(views, averageViewsPerVideo(channelViews, videos)))).toEqual(badge);
  });
});

describe("quick select", () => {
  it("takes the first N unscraped Shorts in shown order", () => {
    const shorts = Array.from({ length: 30 }, (_, i) => short(`v${i}`));
    const scraped = new Set(shorts.filter((_, i) => i % 2 === 0 && i < 24).map((s) => s.id)); // 12 scraped
    expect(unscrapedCount(shorts, scraped)).toBe(18);
    expect(quickSelect(shorts, scraped, 10)).toEqual(["v1", "v3", "v5", "v7", "v9", "v11", "v13", "v15", "v17", "v19"]);
    expect(quickSelect(shorts, scraped, 25)).toHaveLength(18);
  });
});

describe("views history points", () => {
  const entries: ViewStatsEntry[] = Array.from({ length: 100 }, (_, i) => ({
    date: `d${String(i).padStart(3, "0")}`,
    subscriberCount: null,
    subscriberCountDelta: null,
    viewCount: i === 0 ? null : i * 100,
    viewCountDelta: i,
    videoCount: null,
    videoCountDelta: null,
    isToday: null,
  }));

  it.each([
    ["7D", 7, { date: "d093", value: 93 }],
    ["28D", 28, { date: "d072", value: 72 }],
    ["3M", 90, { date: "d010", value: 10 }],
    ["Lifetime", 100, { date: "d000", value: 0 }],
  ] as const)("%s plots %d entries", (range, n, first) => {
    const points = historyPoints(entries, range);
    expect(points).toHaveLength(n);
    expect(points[0]).toEqual(first);
  });
});
