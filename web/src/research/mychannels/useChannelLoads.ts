import type { QueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from "react";
import { flushSync } from "react-dom";
import {
  cacheMyChannelAnalyticsEntries,
  cleanupOldAnalyticsCache,
  clearAllAnalyticsCache,
  fetchMyConnectedChannels,
  getCachedAnalyticsOfChannels,
  getChannelStatsHistory,
  recordChannelStats,
  updateMyChannelAccessToken,
  youtubeGetAnalytics,
  youtubeGetAudienceCountries,
  youtubeGetChannelReports,
  youtubeGetTimeSeries,
  youtubeGetTopVideos,
  youtubeGetTrafficSources,
  youtubeOAuthRefresh,
  youtubeReportingDownloadAllReports,
  youtubeReportingGetChannelStatus,
  youtubeReportingSetupAllChannels,
  type ChannelAnalytics,
  type ConnectedChannel,
  type CountryStat,
  type TimeSeriesPoint,
  type TopVideo,
  type TrafficSourceStat,
} from "../../data";
import { snapshotsToDailyViews } from "../../data/avatars";
import {
  changeBatcher,
  coalescedCacheReads,
  loadAnalytics,
  nextFrame,
  runReporting,
  settleReportParts,
  type LoadDeps,
  type LoadFailure,
  type LoadSink,
} from "./myChannelsLoad";
import { DEFAULT_RANGE, type CacheKind, type PanelErrors, type RangeKey } from "./myChannelsMath";
import { errorText } from "../../platform";

export interface ChannelFigures {
  analytics: Record<string, ChannelAnalytics>;
  series: Record<string, TimeSeriesPoint[]>;
  topVideos: Record<string, TopVideo[]>;
  countries: Record<string, CountryStat[]>;
  traffic: Record<string, TrafficSourceStat[]>;
  panelErrors: Record<string, PanelErrors>;
  /** The range each held series belongs to: the chart draws a series only under its own range. */
  seriesRange: Record<string, RangeKey>;
  /** Channels whose held series was read back from the cache: the chart draws those without drawing in. */
  seriesCached: Record<string, boolean>;
  /** Channels whose latest load ended without their totals or series, with the range it was for. */
  failures: Record<string, LoadFailure & { range: RangeKey }>;
}

export type ChannelFailure = ChannelFigures["failures"][string];

const NO_FIGURES: ChannelFigures = {
  analytics: {},
  series: {},
  topVideos: {},
  countries: {},
  traffic: {},
  panelErrors: {},
  seriesRange: {},
  seriesCached: {},
  failures: {},
};
const FIELD_OF: Record<CacheKind, "analytics" | "series" | "topVideos" | "countries" | "traffic"> = {
  analytics: "analytics",
  timeseries: "series",
  topvideos: "topVideos",
  countries: "countries",
  traffic: "traffic",
};

function without<T>(map: Record<string, T>, id: string): Record<string, T> {
  if (!(id in map)) return map;
  const { [id]: _dropped, ...rest } = map;
  return rest;
}

export type ChannelLoads = ReturnType<typeof useChannelLoads>;

/** Whether the figures hold what a view (a channel, or all of them when null) draws. */
export function hasData(view: string | null, f: ChannelFigures): boolean {
  return view === null
    ? Object.keys(f.analytics).length > 0 && Object.keys(f.series).length > 0
    : view in f.analytics && view in f.series;
}

export interface ChannelLoadsOptions {
  queryClient: QueryClient;
  sessionToken: string;
  clientId: string | undefined;
  clientSecret: string | undefined;
  settingsPending: boolean;
  setError: (text: string | null) => void;
  /** Called in the frame the opening's answers show, when there are channels. */
  onOpened: MutableRefObject<() => void>;
}

/**
 * The channel list and their figures: the opening (an emptied cache, the list, the first loads, the
 * Reporting run), each channel's loads for the range they are for, and the cache they read and write.
 */
export function useChannelLoads({ queryClient, sessionToken, clientId, clientSecret, settingsPending, setError, onOpened }: ChannelLoadsOptions) {
  const [channels, setChannels] = useState<ConnectedChannel[]>([]);
  const [figures, setFigures] = useState<ChannelFigures>(NO_FIGURES);
  const [loadingSet, setLoadingSet] = useState<Set<string>>(new Set());
  // loads running per channel (the loading set above only holds those with nothing to show yet)
  const [inFlight, setInFlight] = useState<Record<string, number>>({});
  const [initialLoading, setInitialLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);

  const channelsRef = useRef<ConnectedChannel[]>([]);
  // the range loads are for: set from the click that chooses it, before the page draws it
  const rangeRef = useRef<RangeKey>(DEFAULT_RANGE);
  const loadSeq = useRef(new Map<string, number>());
  const opened = useRef(false);
  const loadedRange = useRef<RangeKey | null>(null);
  const errorOrder = useRef<string[]>([]);

  // Loads' results reach the state together once per frame, so channels answering close together are
  // drawn once, and drawn in that frame (not in a task after it, which would wait for the next frame).
  const later = useMemo(() => changeBatcher((flush) => nextFrame(() => flushSync(flush))), []);
  // The opening empties the cache while the channel list is read; every cache read and write waits
  // for it. It says whether the cache is empty afterwards (the opening loads then read nothing).
  const emptied = useRef<Promise<boolean>>(Promise.resolve(false));
  const readCache = useMemo(() => {
    const read = coalescedCacheReads(getCachedAnalyticsOfChannels);
    return async (channelId: string, keys: string[]) => {
      await emptied.current;
      return read(channelId, keys);
    };
  }, []);
  const writeCache = useCallback(async (channelId: string, entries: [string, unknown][]) => {
    await emptied.current;
    return cacheMyChannelAnalyticsEntries(channelId, entries);
  }, []);
  // The loads start before the settings are read: a token refresh and the Reporting run wait for them.
  const google = useRef({ clientId, clientSecret });
  google.current = { clientId, clientSecret };
  const settingsRead = useMemo(() => {
    let done = () => {};
    const promise = new Promise<void>((resolve) => (done = resolve));
    return { promise, done };
  }, []);
  useEffect(() => {
    if (!settingsPending) settingsRead.done();
  }, [settingsPending, settingsRead]);

  const putChannels = useCallback((next: ConnectedChannel[]) => {
    channelsRef.current = next;
    setChannels(next);
  }, []);

  const deps = useRef<LoadDeps>(null as unknown as LoadDeps);
  deps.current = {
    now: () => Date.now(),
    readCache,
    cache: writeCache,
    refreshToken: async (rt) => {
      await settingsRead.promise;
      return youtubeOAuthRefresh(rt, google.current.clientId, google.current.clientSecret);
    },
    storeToken: updateMyChannelAccessToken,
    reports: {
      analytics: youtubeGetAnalytics,
      timeseries: youtubeGetTimeSeries,
      topvideos: youtubeGetTopVideos,
      countries: youtubeGetAudienceCountries,
      traffic: youtubeGetTrafficSources,
    },
    // one call per channel: the five calls of five channels at once would queue for the page's connections
    allReports: async (accessToken, channelId, startDate, endDate) =>
      settleReportParts(await youtubeGetChannelReports(accessToken, channelId, startDate, endDate)),
    sessionToken,
    recordStats: recordChannelStats,
    statsHistory: getChannelStatsHistory,
    toDailyViews: snapshotsToDailyViews,
  };

  const tokenRefreshed = useCallback(
    (id: string, accessToken: string, expiresAt: number) =>
      putChannels(channelsRef.current.map((c) => (c.id === id ? { ...c, access_token: accessToken, token_expires_at: expiresAt } : c))),
    [putChannels],
  );

  /**
   * One load of one channel; only the latest load of a channel, for the range still selected, shows.
   * What it shows goes through `later`, checked again when applied (the channel may be gone by then);
   * `onShown` hears when its answers are shown, before their cache write.
   */
  const loadChannel = useCallback(
    async (channel: ConnectedChannel, force: boolean, onShown?: () => void, readCacheOf: LoadDeps["readCache"] | null = null) => {
      const id = channel.id;
      const seq = (loadSeq.current.get(id) ?? 0) + 1;
      loadSeq.current.set(id, seq);
      const forRange = rangeRef.current;
      const isCurrent = () =>
        rangeRef.current === forRange && loadSeq.current.get(id) === seq && channelsRef.current.some((c) => c.id === id);
      const whileCurrent = (change: () => void) => later(() => isCurrent() && change());
      const sink: LoadSink = {
        isCurrent,
        show: (kind, value, cached) =>
          whileCurrent(() =>
            setFigures((f) => ({
              ...f,
              [FIELD_OF[kind]]: { ...f[FIELD_OF[kind]], [id]: value },
              ...(kind === "timeseries"
                ? { seriesRange: { ...f.seriesRange, [id]: forRange }, seriesCached: { ...f.seriesCached, [id]: cached } }
                : {}),
            })),
          ),
        setPanelErrors: (errors) =>
          whileCurrent(() => {
            if (errors && !errorOrder.current.includes(id)) errorOrder.current.push(id);
            setFigures((f) => ({ ...f, panelErrors: errors ? { ...f.panelErrors, [id]: errors } : without(f.panelErrors, id) }));
          }),
        setFailure: (failure) =>
          whileCurrent(() =>
            setFigures((f) => ({
              ...f,
              failures: failure ? { ...f.failures, [id]: { ...failure, range: forRange } } : without(f.failures, id),
            })),
          ),
        enterLoading: () => setLoadingSet((s) => new Set(s).add(id)),
        tokenRefreshed,
        answersShown: onShown,
      };
      const latest = channelsRef.current.find((c) => c.id === id) ?? channel;
      setInFlight((m) => ({ ...m, [id]: (m[id] ?? 0) + 1 }));
      try {
        await loadAnalytics(latest, forRange, force, readCacheOf ? { ...deps.current, readCache: readCacheOf } : deps.current, sink);
      } finally {
        const latestLoad = loadSeq.current.get(id) === seq;
        later(() => {
          setInFlight((m) => (m[id] > 1 ? { ...m, [id]: m[id] - 1 } : without(m, id)));
          if (latestLoad) {
            setLoadingSet((s) => {
              if (!s.has(id)) return s;
              const next = new Set(s);
              next.delete(id);
              return next;
            });
          }
        });
      }
    },
    [tokenRefreshed, later],
  );

  const loadAll = useCallback(
    (force: boolean) => Promise.all(channelsRef.current.map((c) => loadChannel(c, force))),
    [loadChannel],
  );

  // Opening: an emptied cache, the channel list, the first loads, then the Reporting run in the background.
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    void (async () => {
      setInitialLoading(true);
      // the channel list is read while the cache is emptied (both statements at once: the cache ends
      // empty either way); the loads start with the list, their cache reads and writes wait
      emptied.current = Promise.all([
        cleanupOldAnalyticsCache().catch((e) => console.error("[MyChannels] Failed to clean the analytics cache:", errorText(e))),
        clearAllAnalyticsCache().then(
          () => true,
          (e) => {
            console.error("[MyChannels] Failed to clear the analytics cache:", errorText(e));
            return false;
          },
        ),
      ]).then(([, cleared]) => cleared);
      // an emptied cache holds nothing for the opening loads: they read it only when it could not be emptied
      const openingRead: LoadDeps["readCache"] = async (channelId, keys) =>
        (await emptied.current) ? keys.map(() => null) : deps.current.readCache(channelId, keys);
      let list: ConnectedChannel[] = [];
      try {
        list = await fetchMyConnectedChannels(queryClient);
      } catch (e) {
        console.error("[MyChannels] Failed to load channels:", errorText(e));
        setError("Failed to load connected channels");
      }
      putChannels(list);
      const openedRange = rangeRef.current;
      // the first display waits for every channel's answers, not for their cache writes
      const shown: Promise<void>[] = [];
      const loads = list.map((c) => {
        let markShown = () => {};
        shown.push(new Promise<void>((resolve) => (markShown = resolve)));
        return loadChannel(c, false, markShown, openingRead).finally(markShown);
      });
      await Promise.all(shown);
      later(() => {
        setInitialLoading(false);
        if (list.length > 0) onOpened.current();
      });
      await Promise.all(loads);
      await emptied.current;
      // a range chosen during the first loads made their results stale: load that range now
      loadedRange.current = rangeRef.current;
      if (list.length > 0 && rangeRef.current !== openedRange) void loadAll(false);
      await settingsRead.promise;
      const { clientId, clientSecret } = google.current;
      if (list.length > 0 && clientId && clientSecret) {
        void runReporting(list, {
          setup: () => youtubeReportingSetupAllChannels(clientId, clientSecret),
          download: () => youtubeReportingDownloadAllReports(clientId, clientSecret),
          status: youtubeReportingGetChannelStatus,
        });
      }
    })();
  }, [queryClient, putChannels, loadAll, loadChannel, later, settingsRead, setError, onOpened]);

  /** After a range is chosen and drawn: loads it for every channel unless the loads are for it already. */
  const reloadFor = useCallback(
    (next: RangeKey) => {
      if (loadedRange.current === null || loadedRange.current === next) return;
      loadedRange.current = next;
      if (channelsRef.current.length > 0) void loadAll(false);
    },
    [loadAll],
  );

  /** Loads the view again from the network: every channel, or the one selected. */
  const refresh = async (view: string | null) => {
    setRefreshing(true);
    setError(null);
    try {
      if (view === null) await loadAll(true);
      else {
        const channel = channelsRef.current.find((c) => c.id === view);
        if (channel) await loadChannel(channel, true);
      }
    } finally {
      later(() => setRefreshing(false));
    }
  };

  /** Drops a removed channel: its figures, its loading mark, and whatever its running loads would show. */
  const forget = (id: string) => {
    loadSeq.current.set(id, (loadSeq.current.get(id) ?? 0) + 1);
    putChannels(channelsRef.current.filter((c) => c.id !== id));
    errorOrder.current = errorOrder.current.filter((c) => c !== id);
    setFigures((f) => ({
      analytics: without(f.analytics, id),
      series: without(f.series, id),
      topVideos: without(f.topVideos, id),
      countries: without(f.countries, id),
      traffic: without(f.traffic, id),
      panelErrors: without(f.panelErrors, id),
      seriesRange: without(f.seriesRange, id),
      seriesCached: without(f.seriesCached, id),
      failures: without(f.failures, id),
    }));
    setLoadingSet((s) => {
      const next = new Set(s);
      next.delete(id);
      return next;
    });
  };

  const busy = useCallback((id: string) => (inFlight[id] ?? 0) > 0, [inFlight]);
  const viewIds = useCallback((view: string | null) => (view === null ? channels.map((c) => c.id) : [view]), [channels]);

  /** What stands in a view's place when its data never arrived and no load of it is running. */
  const failureOf = (view: string | null): string | null => {
    if (hasData(view, figures)) return null;
    const ids = viewIds(view);
    if (ids.length === 0 || ids.some(busy)) return null;
    return ids.map((id) => figures.failures[id]?.text).find((text) => text !== undefined) ?? null;
  };

  /** Loads again, from the network, the channels of `ids` whose latest load failed as `failedHow` says. */
  const retry = (ids: string[], failedHow: (f: ChannelFailure) => boolean) => {
    for (const id of ids) {
      const failure = figures.failures[id];
      const channel = channelsRef.current.find((c) => c.id === id);
      if (failure && failedHow(failure) && channel) void loadChannel(channel, true);
    }
  };

  return {
    channels,
    channelsRef,
    putChannels,
    figures,
    loadingSet,
    initialLoading,
    refreshing,
    rangeRef,
    errorOrder,
    later,
    deps,
    tokenRefreshed,
    loadChannel,
    reloadFor,
    refresh,
    forget,
    busy,
    viewIds,
    failureOf,
    retry,
  };
}
