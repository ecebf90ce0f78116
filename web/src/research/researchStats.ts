import type { CategorySummary, ChannelRow, ViewStatsEntry } from "../data";
import { categoryColor } from "../shell/widgets/categoryColors";
import { dayLabel } from "../shell/widgets/utils";

export type Range = "7D" | "28D" | "3M";
export type GrowthMetric = "views" | "subscribers";
export type History = Record<string, ViewStatsEntry[]>;
export type ChannelsByCategory = Record<number, ChannelRow[]>;

/**
 * Entries summed (and days drawn), growth window, and the days the subtitles name. The subtitles
 * name the span the sums really cover, so "3M" says 90 days.
 */
export const RANGES: Record<Range, { window: number; growth: number; days: number }> = {
  "7D": { window: 7, growth: 7, days: 7 },
  "28D": { window: 28, growth: 14, days: 28 },
  "3M": { window: 90, growth: 45, days: 90 },
};

export const UNCATEGORIZED = { name: "Uncategorized", color: "#6B7280" };
export const NO_CATEGORY_LINE = "#6366F1";
export const DEFAULT_LINE = "#9333EA";

/** Halves go upwards, also for negative values. */
export const roundHalfUp = (n: number) => Math.floor(n + 0.5);

export const dailyViews = (e: ViewStatsEntry) => e.viewCountDelta ?? 0;
export const dailySubscribers = (e: ViewStatsEntry) => e.subscriberCountDelta ?? 0;

function sum(entries: ViewStatsEntry[], value = dailyViews): number {
  let total = 0;
  for (const e of entries) total += value(e);
  return total;
}

/** The daily values of the final n entries (all of them when there are fewer). */
export function sumLast(entries: ViewStatsEntry[], n: number, value = dailyViews): number {
  return sum(entries.slice(Math.max(0, entries.length - n)), value);
}

const hasHistory = (history: History, id: string) => (history[id]?.length ?? 0) > 0;

/** Every channel of every category once, category by category. */
export function trackedChannels(categories: CategorySummary[], byCategory: ChannelsByCategory): ChannelRow[] {
  const seen = new Set<string>();
  const out: ChannelRow[] = [];
  for (const category of categories) {
    for (const channel of byCategory[category.id] ?? []) {
      if (seen.has(channel.id)) continue;
      seen.add(channel.id);
      out.push(channel);
    }
  }
  return out;
}

/** The first category, in category order, that holds the channel. */
export function firstCategoryOf(
  channelId: string,
  categories: CategorySummary[],
  byCategory: ChannelsByCategory,
): { category: CategorySummary; index: number } | null {
  for (let i = 0; i < categories.length; i++) {
    if ((byCategory[categories[i].id] ?? []).some((c) => c.id === channelId)) return { category: categories[i], index: i };
  }
  return null;
}

export interface CategoryStats {
  category: CategorySummary;
  index: number;
  channelCount: number;
  total: number;
  avgViewsPerChannel: number;
  recent: number;
  previous: number;
  growthPercent: number;
  viewsChange: number;
  topChannel: ChannelRow | null;
}

export function categoryStats(
  categories: CategorySummary[],
  byCategory: ChannelsByCategory,
  history: History,
  range: Range,
): CategoryStats[] {
  const { window: W, growth: G } = RANGES[range];
  return categories.map((category, index) => {
    const channels = byCategory[category.id] ?? [];
    const u = channels.length;
    let total = 0;
    let recentTotal = 0;
    let previousTotal = 0;
    let topChannel: ChannelRow | null = null;
    let topSum = 0;
    for (const channel of channels) {
      const entries = history[channel.id];
      if (!entries?.length) continue;
      const s = sumLast(entries, W);
      total += s;
      if (topChannel === null || s > topSum) {
        topChannel = channel;
        topSum = s;
      }
      if (entries.length >= G) {
        recentTotal += sumLast(entries, G);
        if (entries.length >= 2 * G) previousTotal += sum(entries.slice(entries.length - 2 * G, entries.length - G));
      }
    }
    const avgViewsPerChannel = u ? total / u : 0;
    const recent = u ? recentTotal / u : 0;
    const previous = u ? previousTotal / u : 0;
    const growthPercent = previous > 0 ? ((recent - previous) / previous) * 100 : recent > 0 ? 100 : 0;
    return {
      category,
      index,
      channelCount: u,
      total,
      avgViewsPerChannel,
      recent,
      previous,
      growthPercent,
      viewsChange: recent - previous,
      topChannel,
    };
  });
}

export function topCategories(stats: CategoryStats[]): CategoryStats[] {
  return stats
    .filter((s) => s.avgViewsPerChannel > 0)
    .sort((a, b) => b.avgViewsPerChannel - a.avgViewsPerChannel || b.total - a.total)
    .slice(0, 10);
}

export function fastestGrowingCategories(stats: CategoryStats[]): CategoryStats[] {
  return stats
    .filter((s) => s.channelCount > 0 && (s.growthPercent !== 0 || s.viewsChange !== 0))
    .sort((a, b) => b.growthPercent - a.growthPercent || b.viewsChange - a.viewsChange)
    .slice(0, 10);
}

/** Rounded mean of the daily values in the window; null without history. */
export function avgDailyViews(entries: ViewStatsEntry[] | undefined, range: Range): number | null {
  if (!entries?.length) return null;
  const n = Math.min(RANGES[range].window, entries.length);
  return roundHalfUp(sumLast(entries, n) / n);
}

/** Channels of a category, best average first (none counts 0), name order for ties. */
export function rankByAvgDailyViews(channels: ChannelRow[], history: History, range: Range): ChannelRow[] {
  return channels
    .map((channel, i) => ({ channel, i, avg: avgDailyViews(history[channel.id], range) ?? 0 }))
    .sort((a, b) => b.avg - a.avg || a.i - b.i)
    .map((x) => x.channel);
}

export interface ChartFilter {
  categoryId: number | null;
  hiddenFromChannelView: ReadonlySet<number>;
}

export function chartedChannels(
  categories: CategorySummary[],
  byCategory: ChannelsByCategory,
  history: History,
  filter: ChartFilter,
): ChannelRow[] {
  if (filter.categoryId !== null) {
    if (filter.hiddenFromChannelView.has(filter.categoryId)) return [];
    return (byCategory[filter.categoryId] ?? []).filter((c) => hasHistory(history, c.id));
  }
  return trackedChannels(categories, byCategory)
    .filter((c) => {
      if (!hasHistory(history, c.id)) return false;
      const first = firstCategoryOf(c.id, categories, byCategory);
      return !first || !filter.hiddenFromChannelView.has(first.category.id);
    })
    .map((channel, i) => ({ channel, i, total: sum(history[channel.id]) }))
    .sort((a, b) => b.total - a.total || a.i - b.i)
    .slice(0, 10)
    .map((x) => x.channel);
}

export type ChartPoint = { date: string; label: string } & Record<string, number | string>;

function lastDays(entryLists: ViewStatsEntry[][], W: number): string[] {
  const days = new Set<string>();
  for (const list of entryLists) for (const e of list) if (e.date) days.add(e.date);
  return [...days].sort().slice(-W);
}

function byDate(entries: ViewStatsEntry[]): Map<string, ViewStatsEntry> {
  const map = new Map<string, ViewStatsEntry>();
  for (const e of entries) if (e.date) map.set(e.date, e);
  return map;
}

export const channelSeriesKey = (id: string) => `ch_${id}`;
export const categorySeriesKey = (id: number) => `cat_${id}`;

export function channelChartSeries(channels: ChannelRow[], history: History, range: Range): ChartPoint[] {
  const lists = channels.map((c) => history[c.id] ?? []);
  const days = lastDays(lists, RANGES[range].window);
  const maps = lists.map(byDate);
  return days.map((date) => {
    const point: ChartPoint = { date, label: dayLabel(date) };
    channels.forEach((c, i) => {
      const entry = maps[i].get(date);
      point[channelSeriesKey(c.id)] = entry ? dailyViews(entry) : 0;
    });
    return point;
  });
}

export function categoryChartSeries(
  categories: CategorySummary[],
  byCategory: ChannelsByCategory,
  history: History,
  range: Range,
): ChartPoint[] {
  if (categories.length === 0) return [];
  const all = categories.flatMap((c) => byCategory[c.id] ?? []);
  if (!all.some((c) => hasHistory(history, c.id))) return [];
  const days = lastDays(
    all.map((c) => history[c.id] ?? []),
    RANGES[range].window,
  );
  const maps = new Map<string, Map<string, ViewStatsEntry>>();
  for (const c of all) if (!maps.has(c.id)) maps.set(c.id, byDate(history[c.id] ?? []));
  return days.map((date) => {
    const point: ChartPoint = { date, label: dayLabel(date) };
    for (const category of categories) {
      const channels = byCategory[category.id] ?? [];
      let total = 0;
      for (const c of channels) {
        const entry = maps.get(c.id)?.get(date);
        if (entry) total += dailyViews(entry);
      }
      point[categorySeriesKey(category.id)] = channels.length ? roundHalfUp(total / channels.length) : 0;
    }
    return point;
  });
}

function hexToHsl(hex: string): [number, number, number] {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  const n = m ? parseInt(m[1], 16) : 0;
  const r = ((n >> 16) & 255) / 255;
  const g = ((n >> 8) & 255) / 255;
  const b = (n & 255) / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l * 100];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return [h * 60, s * 100, l * 100];
}

function hslToHex(h: number, s: number, l: number): string {
  const sat = s / 100;
  const light = l / 100;
  const k = (n: number) => (n + h / 30) % 12;
  const a = sat * Math.min(light, 1 - light);
  const f = (n: number) => light - a * Math.max(-1, Math.min(k(n) - 3, Math.min(9 - k(n), 1)));
  const hex = (x: number) =>
    Math.round(x * 255)
      .toString(16)
      .padStart(2, "0");
  return `#${hex(f(0))}${hex(f(8))}${hex(f(4))}`;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Shade k of n of a base colour: spread in hue and lightness around the base. */
export function shiftedColor(base: string, k: number, n: number): string {
  if (n <= 1) return base;
  const d = k - (n - 1) / 2;
  const [h, s, l] = hexToHsl(base);
  return hslToHex((((h + 15 * d) % 360) + 360) % 360, clamp(s, 50, 80), clamp(l + 8 * d, 35, 65));
}

/** Channels grouped by the last category that holds them; each group in shades of its colour. */
export function channelLineColors(
  charted: ChannelRow[],
  categories: CategorySummary[],
  byCategory: ChannelsByCategory,
): Record<string, string> {
  const groups = new Map<string, { base: string; ids: string[] }>();
  for (const channel of charted) {
    let key = "none";
    let base = NO_CATEGORY_LINE;
    for (let i = categories.length - 1; i >= 0; i--) {
      if ((byCategory[categories[i].id] ?? []).some((c) => c.id === channel.id)) {
        key = `cat-${categories[i].id}`;
        base = categoryColor(categories[i].color, i);
        break;
      }
    }
    const group = groups.get(key) ?? { base, ids: [] };
    group.ids.push(channel.id);
    groups.set(key, group);
  }
  const colors: Record<string, string> = {};
  for (const { base, ids } of groups.values()) {
    ids.forEach((id, k) => {
      colors[id] = shiftedColor(base, k, ids.length);
    });
  }
  return colors;
}

export interface TopChannels {
  rows: { channel: ChannelRow; value: number }[];
  bySubscribers: boolean;
}

export function topChannels(tracked: ChannelRow[], history: History, range: Range): TopChannels {
  const W = RANGES[range].window;
  const rows = tracked
    .filter((c) => hasHistory(history, c.id))
    .map((channel, i) => ({ channel, i, value: roundHalfUp(sumLast(history[channel.id], W)) }))
    .filter((r) => r.value > 0)
    .sort((a, b) => b.value - a.value || a.i - b.i)
    .slice(0, 5)
    .map(({ channel, value }) => ({ channel, value }));
  if (rows.length > 0) return { rows, bySubscribers: false };
  const bySubs = tracked
    .map((channel, i) => ({ channel, i, value: channel.subscriber_count ?? 0 }))
    .filter((r) => r.value > 0)
    .sort((a, b) => b.value - a.value || a.i - b.i)
    .slice(0, 5)
    .map(({ channel, value }) => ({ channel, value }));
  return { rows: bySubs, bySubscribers: true };
}

export interface GrowthRow {
  channel: ChannelRow;
  recent: number;
  previous: number;
  /** null for a channel that is "New" (nothing before the recent window). */
  percent: number | null;
}

export function fastestGrowingChannels(
  tracked: ChannelRow[],
  history: History,
  range: Range,
  metric: GrowthMetric,
): GrowthRow[] {
  const G = RANGES[range].growth;
  const value = metric === "views" ? dailyViews : dailySubscribers;
  const withPercent: (GrowthRow & { i: number })[] = [];
  const fresh: (GrowthRow & { i: number })[] = [];
  tracked.forEach((channel, i) => {
    const entries = history[channel.id] ?? [];
    if (entries.length < G) return;
    const recent = sumLast(entries, G, value);
    const before = entries.slice(0, entries.length - G);
    const previous = sumLast(before, G, value);
    if (previous === 0 && recent > 0) fresh.push({ channel, i, recent, previous, percent: null });
    else if (previous > 0) withPercent.push({ channel, i, recent, previous, percent: ((recent - previous) / previous) * 100 });
  });
  withPercent.sort((a, b) => (b.percent as number) - (a.percent as number) || a.i - b.i);
  fresh.sort((a, b) => b.recent - a.recent || a.i - b.i);
  return [...withPercent, ...fresh].slice(0, 5).map(({ channel, recent, previous, percent }) => ({ channel, recent, previous, percent }));
}

/** The detail row's figures: mean of the last 28 daily values and the sparkline in percent of the peak. */
export function detailRowFigures(entries: ViewStatsEntry[] | undefined): { avg: number; spark: number[] } | null {
  if (!entries?.length) return null;
  const last = entries.slice(-28).map(dailyViews);
  const peak = Math.max(1, ...last);
  return { avg: roundHalfUp(last.reduce((a, b) => a + b, 0) / last.length), spark: last.map((v) => (v / peak) * 100) };
}

/** "+12%", "-3%", "0%": rounded, with a plus above 0. */
export function formatPercent(percent: number): string {
  const rounded = roundHalfUp(percent);
  return `${rounded > 0 ? "+" : ""}${rounded}%`;
}
