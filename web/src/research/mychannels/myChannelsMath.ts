import type {
  ChannelAnalytics,
  ConnectedChannel,
  CountryStat,
  TimeSeriesPoint,
  TopVideo,
  TrafficSourceStat,
} from "../../data";
import { formatDate } from "../../shell/widgets/utils";

/** Pure figures of the My Channels dashboard: windows, series, merges and formats. */

export type RangeKey = "7d" | "28d" | "90d" | "365d";

export const ANALYTICS_RANGES: { key: RangeKey; label: string; days: number; tickInterval: number }[] = [
  { key: "7d", label: "7 days", days: 7, tickInterval: 0 },
  { key: "28d", label: "28 days", days: 28, tickInterval: 3 },
  { key: "90d", label: "90 days", days: 90, tickInterval: 13 },
  { key: "365d", label: "1 year", days: 365, tickInterval: 29 },
];

export const DEFAULT_RANGE: RangeKey = "28d";

export const rangeOf = (key: RangeKey) => ANALYTICS_RANGES.find((r) => r.key === key) ?? ANALYTICS_RANGES[1];

export const EMPTY_ANALYTICS: ChannelAnalytics = {
  views: 0,
  watch_time_minutes: 0,
  average_view_duration: 0,
  average_view_percentage: 0,
  subscribers_gained: 0,
  subscribers_lost: 0,
  estimated_revenue: 0,
  engaged_views: 0,
  avg_video_duration: 0,
  shorts_feed_impressions: 0,
  shorts_engaged_views: 0,
};

export interface AnalysisWindow {
  startDate: string;
  endDate: string;
}

const DAY_MS = 24 * 60 * 60 * 1000;
const utcDate = (ms: number) => new Date(ms).toISOString().slice(0, 10);

/** Analytics lag about two days behind: the window ends 48 hours ago, in UTC calendar dates. */
export function analysisWindow(range: RangeKey, nowMs: number): AnalysisWindow {
  const end = nowMs - 2 * DAY_MS;
  return { startDate: utcDate(end - rangeOf(range).days * DAY_MS), endDate: utcDate(end) };
}

export const CACHE_KINDS = ["analytics", "timeseries", "topvideos", "countries", "traffic"] as const;
export type CacheKind = (typeof CACHE_KINDS)[number];

export const cacheKey = (channelId: string, range: RangeKey, kind: CacheKind) => `${channelId}_${range}_${kind}`;

/** Every calendar date from start to end inclusive; date arithmetic in UTC so no zone can skip or repeat a day. */
export function datesBetween(startDate: string, endDate: string): string[] {
  const out: string[] = [];
  const end = Date.parse(`${endDate}T00:00:00Z`);
  for (let t = Date.parse(`${startDate}T00:00:00Z`); t <= end; t += DAY_MS) out.push(utcDate(t));
  return out;
}

export const zeroPoint = (date: string): TimeSeriesPoint => ({
  date,
  views: 0,
  revenue: 0,
  subscribers_gained: 0,
  subscribers_lost: 0,
  net_subscribers: 0,
});

// every channel of a load fills the same window: its dates are worked out once
let lastWindow: { startDate: string; endDate: string; dates: readonly string[] } | null = null;
function windowDates(startDate: string, endDate: string): readonly string[] {
  if (lastWindow?.startDate !== startDate || lastWindow.endDate !== endDate) {
    lastWindow = { startDate, endDate, dates: datesBetween(startDate, endDate) };
  }
  return lastWindow.dates;
}

/** One point per date of the window; a repeated date keeps its later point, outside dates are dropped. */
export function fillMissingDays(series: TimeSeriesPoint[], startDate: string, endDate: string): TimeSeriesPoint[] {
  if (series.length === 0) return [];
  const byDate = new Map<string, TimeSeriesPoint>();
  for (const point of series) byDate.set(point.date, point);
  return windowDates(startDate, endDate).map((date) => byDate.get(date) ?? zeroPoint(date));
}

/** Drops the days after the last one with views; an all-zero series keeps its first point. */
export function trimTrailingZeroDays(series: TimeSeriesPoint[]): TimeSeriesPoint[] {
  if (series.length === 0) return [];
  for (let i = series.length - 1; i >= 0; i--) if (series[i].views !== 0) return series.slice(0, i + 1);
  return series.slice(0, 1);
}

export type MyChannelInput = { type: "id"; value: string } | { type: "search"; value: string };

const CHANNEL_ID = /^UC[\w-]{22}$/;

/** What the user typed into the add box: a channel id, or something to search for. */
export function parseMyChannelInput(text: string): MyChannelInput | null {
  const value = text.trim();
  if (!value) return null;
  if (CHANNEL_ID.test(value)) return { type: "id", value };
  let url: URL | null = null;
  try {
    url = new URL(value.startsWith("http") ? value : `https://${value}`);
  } catch {
    url = null;
  }
  if (url) {
    const path = url.pathname;
    const channel = /^\/channel\/(UC[\w-]{22})(?:[/?#]|$)/.exec(path);
    if (channel) return { type: "id", value: channel[1] };
    const handle = /^\/@([\w.-]+)/.exec(path);
    if (handle) return { type: "search", value: `@${handle[1]}` };
    const named = /^\/(?:c|user)\/([\w.-]+)/.exec(path);
    if (named) return { type: "search", value: named[1] };
  }
  return { type: "search", value };
}

/** The later half of the series against the earlier half, in percent; equal spans, an odd middle point in neither. */
export function growth(series: TimeSeriesPoint[], metric: "views" | "net_subscribers" | "revenue"): number | null {
  const n = series.length;
  if (n < 4) return null;
  const h = Math.floor(n / 2);
  const value = (p: TimeSeriesPoint) => p[metric] ?? 0;
  const a = series.slice(0, h).reduce((s, p) => s + value(p), 0);
  const b = series.slice(n - h).reduce((s, p) => s + value(p), 0);
  if (metric === "net_subscribers") return a === 0 ? null : ((b - a) / Math.abs(a)) * 100;
  return a <= 0 ? null : ((b - a) / a) * 100;
}

export function growthText(value: number): { text: string; up: boolean } {
  const up = value >= 0;
  return { text: `${up ? "↑" : "↓"} ${Math.abs(value).toFixed(1)}%`, up };
}

/** Sums over the channels, with the duration and percentage means weighted by views. */
export function combineAnalytics(list: ChannelAnalytics[]): ChannelAnalytics | null {
  if (list.length === 0) return null;
  const sum = (pick: (a: ChannelAnalytics) => number | null | undefined) => list.reduce((s, a) => s + (pick(a) ?? 0), 0);
  const views = sum((a) => a.views);
  const weighted = (pick: (a: ChannelAnalytics) => number | null | undefined) =>
    views === 0 ? 0 : sum((a) => (pick(a) ?? 0) * a.views) / views;
  return {
    views,
    watch_time_minutes: sum((a) => a.watch_time_minutes),
    average_view_duration: weighted((a) => a.average_view_duration),
    average_view_percentage: weighted((a) => a.average_view_percentage),
    subscribers_gained: sum((a) => a.subscribers_gained),
    subscribers_lost: sum((a) => a.subscribers_lost),
    estimated_revenue: sum((a) => a.estimated_revenue),
    engaged_views: sum((a) => a.engaged_views),
    avg_video_duration: weighted((a) => a.avg_video_duration),
    shorts_feed_impressions: sum((a) => a.shorts_feed_impressions),
    shorts_engaged_views: sum((a) => a.shorts_engaged_views),
  };
}

export type ChartRow = { date: string } & Record<string, number | string>;

/** Rows of the all-channels chart: each channel's trimmed series, up to the latest last date among them. */
export function chartRows(seriesById: [string, TimeSeriesPoint[]][]): ChartRow[] {
  const trimmed = seriesById.map(([id, s]) => [id, trimTrailingZeroDays(s)] as const).filter(([, s]) => s.length > 0);
  if (trimmed.length === 0) return [];
  const cutOff = trimmed.reduce((max, [, s]) => (s[s.length - 1].date > max ? s[s.length - 1].date : max), "");
  const rows = new Map<string, ChartRow>();
  for (const [id, series] of trimmed) {
    for (const p of series) {
      if (p.date > cutOff) continue;
      const row = rows.get(p.date) ?? ({ date: p.date } as ChartRow);
      row[`${id}_views`] = p.views;
      row[`${id}_revenue`] = p.revenue ?? 0;
      row[`${id}_subs`] = p.net_subscribers;
      rows.set(p.date, row);
    }
  }
  return [...rows.values()].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

/** A top video with the channel whose list it came from (its details are asked of that channel). */
export interface ChannelVideo {
  channelId: string;
  video: TopVideo;
}

/** The channels' lists joined, most viewed first, five at most; equal views keep the channels' order. */
export function mergeTopVideos(lists: [channelId: string, videos: TopVideo[]][]): ChannelVideo[] {
  return lists
    .flatMap(([channelId, videos]) => videos.map((video) => ({ channelId, video })))
    .sort((a, b) => b.video.views - a.video.views)
    .slice(0, 5);
}

function mergeBy<T extends { views: number; percentage: number }>(
  lists: T[][],
  key: (item: T) => string,
  add: (into: T, item: T) => void,
): T[] {
  const merged = new Map<string, T>();
  for (const item of lists.flat()) {
    const existing = merged.get(key(item));
    if (existing) add(existing, item);
    else merged.set(key(item), { ...item });
  }
  const all = [...merged.values()];
  const total = all.reduce((s, i) => s + i.views, 0);
  for (const item of all) item.percentage = total === 0 ? 0 : (item.views * 100) / total;
  return all.sort((a, b) => b.views - a.views);
}

export function mergeCountries(lists: CountryStat[][]): CountryStat[] {
  return mergeBy(
    lists,
    (c) => c.country_code,
    (into, c) => {
      into.views += c.views;
      into.watch_time_minutes += c.watch_time_minutes;
    },
  ).slice(0, 10);
}

export function mergeTraffic(lists: TrafficSourceStat[][]): TrafficSourceStat[] {
  return mergeBy(
    lists,
    (t) => t.source_type,
    (into, t) => {
      into.views += t.views;
    },
  );
}

export interface PanelErrors {
  topVideos?: string;
  countries?: string;
  traffic?: string;
}

/** Per panel, the text of the last channel that has one, channels in the order their errors came. */
export function combinePanelErrors(errorsInOrder: PanelErrors[]): PanelErrors {
  const out: PanelErrors = {};
  for (const errors of errorsInOrder) Object.assign(out, Object.fromEntries(Object.entries(errors).filter(([, v]) => v)));
  return out;
}

/** A failed panel's text: any mention of 403 reads as missing permission. */
export const panelErrorText = (message: string) => (message.includes("403") ? "Permission denied" : message);

export function formatDuration(seconds: number): string {
  const whole = Math.round(seconds);
  if (whole < 60) return `${whole}s`;
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/** A "YYYY-MM-DD" text as that calendar day in local time, so no zone shifts the label. */
function calendarDay(date: string): Date {
  const [y, m, d] = date.split("-").map(Number);
  return new Date(y, (m || 1) - 1, d || 1);
}

/**
 * The chart grid's colour from the theme's border colour: a "#rrggbb" border gets the alpha "40"; a
 * border in another form (the themes use translucent rgba) is already faint and is used as it is,
 * since a suffix would make it an invalid colour and hide the grid.
 */
export function gridColour(border: string): string {
  const value = border.trim();
  if (!value) return "rgba(128, 128, 128, 0.15)";
  return /^#[0-9a-f]{6}$/i.test(value) ? `${value}40` : value;
}

// The chart labels a date on every tick of every drawing: the calendar day is named in UTC, which is
// the same day as the local midnight of that date in any zone.
function formatDay(date: string, options: Intl.DateTimeFormatOptions): string {
  const local = calendarDay(date);
  return formatDate(new Date(Date.UTC(local.getFullYear(), local.getMonth(), local.getDate())), { ...options, timeZone: "UTC" });
}

export const formatAxisDate = (date: string) => formatDay(date, { month: "short", day: "numeric" });

export const formatLongDate = (date: string) => formatDay(date, { weekday: "long", month: "long", day: "numeric" });

export const CHANNEL_PALETTE = ["#7c3aed", "#10b981", "#3b82f6", "#f59e0b", "#ec4899", "#14b8a6", "#8b5cf6", "#f97316"];

export const PICKER_COLORS = [
  "#FF2D55",
  "#FF6B35",
  "#FFB800",
  "#C8E600",
  "#00E676",
  "#00BCD4",
  "#4361EE",
  "#7B2FBE",
  "#B621FE",
  "#FF49DB",
  "#FF6B9D",
  "#FF8FAB",
];

/** The chosen colour, else the palette colour of the channel's position in the list. */
export function channelColor(channels: Pick<ConnectedChannel, "id" | "channel_color">[], id: string): string {
  const index = channels.findIndex((c) => c.id === id);
  const chosen = index >= 0 ? channels[index].channel_color : null;
  return chosen || CHANNEL_PALETTE[Math.max(0, index) % CHANNEL_PALETTE.length];
}

/** The members of a daily-views record (the data layer's `snapshotsToDailyViews`) that the approximation reads. */
export interface DailyViews {
  date: string;
  views_delta?: number | null;
  subscriber_delta?: number | null;
}

/**
 * Figures of a channel without analytics access, from its daily statistics snapshots in the window;
 * null when none falls in it (no snapshot there is no data, not a day of no views).
 */
export function approximateFromSnapshots(
  points: DailyViews[],
  window: AnalysisWindow,
): { analytics: ChannelAnalytics; series: TimeSeriesPoint[] } | null {
  const kept = points.filter((p) => p.date >= window.startDate && p.date <= window.endDate);
  if (kept.length === 0) return null;
  const analytics: ChannelAnalytics = { ...EMPTY_ANALYTICS };
  const series: TimeSeriesPoint[] = [];
  for (const p of kept) {
    const views = p.views_delta ?? 0;
    const subs = p.subscriber_delta ?? 0;
    analytics.views += views;
    if (subs > 0) analytics.subscribers_gained += subs;
    else analytics.subscribers_lost += -subs;
    series.push({
      date: p.date,
      views,
      revenue: 0,
      subscribers_gained: Math.max(0, subs),
      subscribers_lost: Math.max(0, -subs),
      net_subscribers: subs,
    });
  }
  return { analytics, series: fillMissingDays(series, window.startDate, window.endDate) };
}
