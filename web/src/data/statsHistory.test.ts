import { describe, expect, it } from "vitest";
import { snapshotsToDailyViews } from "./avatars";
import type { ChannelStatsRow } from "./commandTypes";

const row = (date: string, total_views: number, views_delta: number, subscriber_count: number | null, subs_delta: number): ChannelStatsRow => ({
  channel_id: "UC1",
  date,
  total_views,
  subscriber_count,
  video_count: 7,
  views_delta,
  subs_delta,
});

describe("snapshotsToDailyViews", () => {
  it.each([
    { name: "no rows", rows: [], expected: [] },
    {
      name: "order kept, nothing dropped or merged, the two renamed members",
      rows: [row("2025-03-07", 500, 20, 90, -1), row("2025-03-05", 480, 0, null, 0), row("2025-03-07", 500, 20, 90, -1)],
      expected: [
        { date: "2025-03-07", views: 500, views_delta: 20, subscriber_count: 90, subscriber_delta: -1 },
        { date: "2025-03-05", views: 480, views_delta: 0, subscriber_count: null, subscriber_delta: 0 },
        { date: "2025-03-07", views: 500, views_delta: 20, subscriber_count: 90, subscriber_delta: -1 },
      ],
    },
  ])("$name", ({ rows, expected }) => {
    expect(snapshotsToDailyViews(rows)).toStrictEqual(expected);
  });
});
