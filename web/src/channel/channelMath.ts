import type { ChannelShort, ViewStatsEntry } from "../data";

export const PAGE_SIZE = 40;
export type SortOrder = "latest" | "popular" | "oldest";
export type HistoryRange = "7D" | "28D" | "3M" | "Lifetime";

/** Views per video of the channel; a channel without videos counts as one video. */
export function averageViewsPerVideo(viewCount: number, videoCount: number): number {
  return viewCount / (videoCount === 0 ? 1 : videoCount);
}

/** How many times the channel's average a Short reached; null when not above the average. */
export function outlierMultiplier(shortViews: number, average: number): number | null {
  if (!(average > 0) || shortViews <= average) return null;
  return shortViews / average;
}

export type OutlierTier = "accent" | "red" | "orange" | "yellow" | "green";

/** The badge shown on a card: from 1.5x, with its colour tier. */
export function outlierBadge(multiplier: number | null): { text: string; tier: OutlierTier } | null {
  if (multiplier === null || multiplier < 1.5) return null;
  const tier: OutlierTier =
    multiplier >= 10 ? "accent" : multiplier >= 5 ? "red" : multiplier >= 3 ? "orange" : multiplier >= 2 ? "yellow" : "green";
  return { text: `${multiplier.toFixed(1)}x`, tier };
}

/** The first n Shorts of the list, in shown order, that are not scraped yet. */
export function quickSelect(shorts: ChannelShort[], scraped: Set<string>, n: number): string[] {
  const out: string[] = [];
  for (const s of shorts) {
    if (out.length >= n) break;
    if (!scraped.has(s.id)) out.push(s.id);
  }
  return out;
}

export function unscrapedCount(shorts: ChannelShort[], scraped: Set<string>): number {
  let n = 0;
  for (const s of shorts) if (!scraped.has(s.id)) n++;
  return n;
}

const HISTORY_ENTRIES: Record<Exclude<HistoryRange, "Lifetime">, number> = { "7D": 7, "28D": 28, "3M": 90 };

/** Points of the Views History chart: daily gains of the last entries, or total views for "Lifetime". */
export function historyPoints(entries: ViewStatsEntry[], range: HistoryRange): { date: string; value: number }[] {
  const picked = range === "Lifetime" ? entries : entries.slice(-HISTORY_ENTRIES[range]);
  return picked.map((e) => ({
    date: e.date ?? "",
    value: (range === "Lifetime" ? e.viewCount : e.viewCountDelta) ?? 0,
  }));
}
