import type {
  ChannelAnalytics,
  ChannelStatsRow,
  ConnectedChannel,
  CountryStat,
  OAuthTokens,
  TimeSeriesPoint,
  TopVideo,
  TrafficSourceStat,
} from "../../data";
import {
  analysisWindow,
  approximateFromSnapshots,
  cacheKey,
  CACHE_KINDS,
  fillMissingDays,
  panelErrorText,
  type CacheKind,
  type DailyViews,
  type PanelErrors,
  type RangeKey,
} from "./myChannelsMath";
import { errorText } from "../../platform";

/** The operations a load uses; the dashboard passes the data layer, tests pass fakes. */
export interface LoadDeps {
  now: () => number;
  /** A channel's cache rows for the keys, in one read: each row's value and when it was written (ms), or null. */
  readCache: (channelId: string, keys: string[]) => Promise<({ value: unknown; cachedAt: number } | null)[]>;
  /** Writes a channel's cache rows together. */
  cache: (channelId: string, entries: [key: string, value: unknown][]) => Promise<void>;
  refreshToken: (refreshToken: string) => Promise<OAuthTokens>;
  storeToken: (channelId: string, accessToken: string, expiresAt: number) => Promise<void>;
  reports: {
    analytics: Report<ChannelAnalytics>;
    timeseries: Report<TimeSeriesPoint[]>;
    topvideos: Report<TopVideo[]>;
    countries: Report<CountryStat[]>;
    traffic: Report<TrafficSourceStat[]>;
  };
  /**
   * The five reports in one call, each settled as its own report would (in CACHE_KINDS order); without
   * it the five are asked one call each.
   */
  allReports?: (accessToken: string, channelId: string, startDate: string, endDate: string) => Promise<PromiseSettledResult<unknown>[]>;
  sessionToken: string;
  recordStats: (channelId: string, authToken: string) => Promise<unknown>;
  statsHistory: (channelId: string) => Promise<ChannelStatsRow[]>;
  toDailyViews: (rows: ChannelStatsRow[]) => DailyViews[];
}

type Report<T> = (accessToken: string, channelId: string, startDate: string, endDate: string) => Promise<T>;

/** Why a load ended without the channel's totals or series: the first failure's text, and which of the two it lacks. */
export interface LoadFailure {
  text: string;
  analytics: boolean;
  series: boolean;
}

/**
 * Where a load puts what it has; `isCurrent` says whether its results may still be shown. The calls a
 * load makes for its answers follow one another without a pause, so the page draws them as one change.
 */
export interface LoadSink {
  isCurrent: () => boolean;
  /** Shows an answer; `cached` when it was read back from the cache rather than asked of Google. */
  show: (kind: CacheKind, value: unknown, cached: boolean) => void;
  setPanelErrors: (errors: PanelErrors | null) => void;
  /** The load has ended: null when it left the totals and series in place, else what failed. */
  setFailure: (failure: LoadFailure | null) => void;
  enterLoading: () => void;
  tokenRefreshed: (channelId: string, accessToken: string, expiresAt: number) => void;
  /** The network answers are shown; only their cache write is left (not called on other ends). */
  answersShown?: () => void;
}

const STALE_AFTER_MS = 24 * 60 * 60 * 1000;

/** A usable access token of the channel, refreshed when it expires within five minutes; null without OAuth. */
export async function ensureAccessToken(
  channel: ConnectedChannel,
  deps: Pick<LoadDeps, "now" | "refreshToken" | "storeToken">,
  tokenRefreshed?: LoadSink["tokenRefreshed"],
): Promise<string | null> {
  if (!channel.is_oauth || !channel.refresh_token) return null;
  const nowSec = Math.floor(deps.now() / 1000);
  if (channel.access_token && channel.token_expires_at != null && channel.token_expires_at > nowSec + 300) {
    return channel.access_token;
  }
  const tokens = await deps.refreshToken(channel.refresh_token);
  await deps.storeToken(channel.id, tokens.access_token, tokens.expires_at);
  tokenRefreshed?.(channel.id, tokens.access_token, tokens.expires_at);
  return tokens.access_token;
}

const REPORT_LOG: Record<CacheKind, (name: string) => string> = {
  analytics: () => "[MyChannels] Analytics failed:",
  timeseries: (name) => `[MyChannels] TimeSeries failed for ${name}:`,
  topvideos: () => "[MyChannels] TopVideos failed:",
  countries: () => "[MyChannels] Countries failed:",
  traffic: () => "[MyChannels] TrafficSources failed:",
};
const PANEL_OF: Partial<Record<CacheKind, keyof PanelErrors>> = {
  topvideos: "topVideos",
  countries: "countries",
  traffic: "traffic",
};

/**
 * Loads one channel's five reports for a range: cached values first, then the network when something
 * is missing or the figures are a day old. Results reach the sink only while `isCurrent` holds, so a
 * slower load for another range (or an older load of the channel) never overwrites newer figures.
 */
export async function loadAnalytics(
  channel: ConnectedChannel,
  range: RangeKey,
  force: boolean,
  deps: LoadDeps,
  sink: LoadSink,
): Promise<void> {
  const window = analysisWindow(range, deps.now());
  const keys = Object.fromEntries(CACHE_KINDS.map((k) => [k, cacheKey(channel.id, range, k)])) as Record<CacheKind, string>;
  let foundAny = false;
  let foundAll = false;
  let analyticsCachedAt = Number.NaN;

  if (!force) {
    try {
      const rows = await deps.readCache(
        channel.id,
        CACHE_KINDS.map((k) => keys[k]),
      );
      const values = rows.map((row) => row?.value ?? null);
      analyticsCachedAt = rows[0]?.cachedAt ?? Number.NaN;
      if (sink.isCurrent()) {
        CACHE_KINDS.forEach((kind, i) => {
          const value = values[i];
          if (value === null || value === undefined) return;
          sink.show(kind, kind === "timeseries" ? fillMissingDays(value as TimeSeriesPoint[], window.startDate, window.endDate) : value, true);
        });
      }
      foundAny = values.some((v) => v !== null && v !== undefined);
      foundAll = values.every((v) => v !== null && v !== undefined);
    } catch (e) {
      console.error(`[MyChannels] Failed to load analytics for ${channel.name}:`, errorText(e));
    }
  }

  if (!force && foundAll) {
    // figures a day old are asked again; a write time that cannot be read counts as old
    const stale = !(deps.now() - analyticsCachedAt <= STALE_AFTER_MS);
    if (!stale) {
      if (sink.isCurrent()) sink.setFailure(null);
      return;
    }
  }
  if (!foundAny) sink.enterLoading();

  let token: string | null;
  try {
    token = await ensureAccessToken(channel, deps, sink.tokenRefreshed);
  } catch (e) {
    console.error(`[MyChannels] Failed to load analytics for ${channel.name}:`, errorText(e));
    if (sink.isCurrent()) sink.setFailure({ text: errorText(e), analytics: true, series: true });
    return;
  }

  if (!token) {
    await approximate(channel, window, deps, sink);
    return;
  }

  const r = deps.reports;
  const args = [token, channel.id, window.startDate, window.endDate] as const;
  const settled = deps.allReports
    ? await deps.allReports(...args).catch((e: unknown) => CACHE_KINDS.map((): PromiseSettledResult<unknown> => ({ status: "rejected", reason: e })))
    : await Promise.allSettled([r.analytics(...args), r.timeseries(...args), r.topvideos(...args), r.countries(...args), r.traffic(...args)]);
  const errors: PanelErrors = {};
  const failed: string[] = [];
  const answered: [CacheKind, unknown][] = [];
  for (const [i, kind] of CACHE_KINDS.entries()) {
    const outcome = settled[i];
    if (outcome.status === "rejected") {
      console.error(REPORT_LOG[kind](channel.name), errorText(outcome.reason));
      const panel = PANEL_OF[kind];
      if (panel) errors[panel] = panelErrorText(errorText(outcome.reason));
      else failed.push(errorText(outcome.reason));
      continue;
    }
    const value =
      kind === "timeseries" ? fillMissingDays(outcome.value as TimeSeriesPoint[], window.startDate, window.endDate) : outcome.value;
    answered.push([kind, value]);
  }
  if (!sink.isCurrent()) return;
  // every answer is shown in one go, before the cache is written: no panel reads as empty while
  // its answer waits behind the writes of the others
  for (const [kind, value] of answered) sink.show(kind, value, false);
  sink.setPanelErrors(Object.keys(errors).length > 0 ? errors : null);
  const lacksTotals = settled[0].status === "rejected";
  const lacksSeries = settled[1].status === "rejected";
  sink.setFailure(failed.length > 0 ? { text: failed[0], analytics: lacksTotals, series: lacksSeries } : null);
  sink.answersShown?.();
  try {
    await deps.cache(
      channel.id,
      answered.map(([kind, value]) => [keys[kind], value]),
    );
  } catch (e) {
    console.error(`[MyChannels] Failed to load analytics for ${channel.name}:`, errorText(e));
  }
}

/** Figures of a channel without Google access, from its stored daily snapshots; never cached. */
async function approximate(
  channel: ConnectedChannel,
  window: { startDate: string; endDate: string },
  deps: LoadDeps,
  sink: LoadSink,
): Promise<void> {
  try {
    if (deps.sessionToken) await deps.recordStats(channel.id, deps.sessionToken).catch(() => undefined);
    const points = deps.toDailyViews(await deps.statsHistory(channel.id));
    const result = approximateFromSnapshots(points, window);
    if (!sink.isCurrent()) return;
    if (result) {
      sink.show("analytics", result.analytics, false);
      sink.show("timeseries", result.series, false);
    }
    sink.setFailure(null);
  } catch (e) {
    console.error(`[MyChannels] Channel stats failed for ${channel.name}:`, errorText(e));
    if (sink.isCurrent()) sink.setFailure({ text: errorText(e), analytics: true, series: true });
  }
}

type CacheRow = { value: unknown; cachedAt: number } | null;

/**
 * A `readCache` whose calls made in the same turn (every channel's load starts at once) become one
 * read of all their rows through `readMany`; each caller gets its own rows, or the read's failure.
 */
export function coalescedCacheReads(
  readMany: (requests: { channelId: string; cacheKeys: string[] }[]) => Promise<CacheRow[][]>,
): LoadDeps["readCache"] {
  let waiting: { channelId: string; cacheKeys: string[]; resolve: (rows: CacheRow[]) => void; reject: (e: unknown) => void }[] = [];
  const readAll = async () => {
    const batch = waiting;
    waiting = [];
    try {
      const rows = await readMany(batch.map(({ channelId, cacheKeys }) => ({ channelId, cacheKeys })));
      batch.forEach((request, i) => request.resolve(rows[i]));
    } catch (e) {
      for (const request of batch) request.reject(e);
    }
  };
  return (channelId, cacheKeys) =>
    new Promise((resolve, reject) => {
      waiting.push({ channelId, cacheKeys, resolve, reject });
      if (waiting.length === 1) queueMicrotask(() => void readAll());
    });
}

/**
 * Collects state changes and applies them together, in the order they came, when `schedule` runs its
 * callback: answers of several channels that land within one frame then cost the page one drawing.
 */
export function changeBatcher(schedule: (flush: () => void) => void): (change: () => void) => void {
  let queue: (() => void)[] = [];
  return (change) => {
    queue.push(change);
    if (queue.length > 1) return;
    schedule(() => {
      const changes = queue;
      queue = [];
      for (const apply of changes) apply();
    });
  };
}

/** Runs `run` once at the next animation frame, or after 50 ms where frames do not come (a hidden page). */
export function nextFrame(run: () => void): void {
  let ran = false;
  const once = () => {
    if (ran) return;
    ran = true;
    run();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(once);
  setTimeout(once, 50);
}

/** One part of the answer of `youtube_get_channel_reports`: a report's answer or its error text. */
export type ReportPart = { ok: unknown } | { error: string };

/** The parts of a channel's reports answer, settled in CACHE_KINDS order. */
export const settleReportParts = (parts: Record<CacheKind, ReportPart>): PromiseSettledResult<unknown>[] =>
  CACHE_KINDS.map((kind) => {
    const part = parts[kind];
    return part && "ok" in part ? { status: "fulfilled", value: part.ok } : { status: "rejected", reason: part?.error ?? `no ${kind} answer` };
  });

/** The Reporting run started at opening: every answer goes to the console only. */
export async function runReporting(
  channels: ConnectedChannel[],
  deps: {
    setup: () => Promise<unknown>;
    download: () => Promise<Record<string, unknown[]>>;
    status: (channelId: string) => Promise<unknown>;
  },
): Promise<void> {
  console.log("[Reporting API] Starting setup for all channels...");
  try {
    console.log("[Reporting API] Setup complete:", await deps.setup());
  } catch (e) {
    console.error("[Reporting API] Setup error:", errorText(e));
    return;
  }
  console.log("[Reporting API] Downloading reports...");
  try {
    const results = await deps.download();
    console.log("[Reporting API] Download complete. Results by channel:", results);
    let total = 0;
    for (const [id, rows] of Object.entries(results)) {
      console.log(`[Reporting API] Channel ${id}: ${rows.length} video records`);
      total += rows.length;
    }
    console.log(`[Reporting API] Total rows downloaded: ${total}`);
  } catch (e) {
    console.log("[Reporting API] No reporting data available yet:", errorText(e));
    return;
  }
  for (const channel of channels) {
    try {
      console.log(`[Reporting API] Channel "${channel.name}" status:`, await deps.status(channel.id));
    } catch {
      console.log(`[Reporting API] No reporting data yet for channel "${channel.name}"`);
    }
  }
}
