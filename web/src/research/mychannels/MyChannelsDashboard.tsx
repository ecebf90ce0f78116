import { useQueryClient } from "@tanstack/react-query";
import { AnimatePresence, motion } from "framer-motion";
import { startTransition, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { flushSync } from "react-dom";
import {
  cacheMyChannelAnalyticsEntries,
  cleanupOldAnalyticsCache,
  clearAllAnalyticsCache,
  deleteMyConnectedChannel,
  fetchMyConnectedChannels,
  getCachedAnalyticsOfChannels,
  getChannelDetails,
  getChannelStatsHistory,
  recordChannelStats,
  refreshMyConnectedChannels,
  saveMyChannelViaUrl,
  saveMyConnectedChannel,
  searchChannels,
  updateMyChannelAccessToken,
  updateMyChannelColor,
  useSettings,
  youtubeGetAnalytics,
  youtubeGetAudienceCountries,
  youtubeGetChannelReports,
  youtubeGetMyChannels,
  youtubeGetTimeSeries,
  youtubeGetTopVideos,
  youtubeGetTrafficSources,
  youtubeGetVideoDetailedStats,
  youtubeOAuthRefresh,
  youtubeReportingDownloadAllReports,
  youtubeReportingGetChannelStatus,
  youtubeReportingSetupAllChannels,
  type ChannelAnalytics,
  type ChannelSearchResult,
  type ConnectedChannel,
  type CountryStat,
  type TimeSeriesPoint,
  type TopVideo,
  type TrafficSourceStat,
  type VideoDetailedStats,
} from "../../data";
import { snapshotsToDailyViews } from "../../data/avatars";
import { useAuth } from "../../shell/auth/AuthProvider";
import { ConnectYouTubeDialog } from "./ConnectYouTubeDialog";
import {
  changeBatcher,
  coalescedCacheReads,
  ensureAccessToken,
  loadAnalytics,
  messageOf,
  nextFrame,
  runReporting,
  settleReportParts,
  type LoadDeps,
  type LoadFailure,
  type LoadSink,
} from "./myChannelsLoad";
import {
  analysisWindow,
  channelColor,
  chartRows,
  combineAnalytics,
  combinePanelErrors,
  DEFAULT_RANGE,
  EMPTY_ANALYTICS,
  growth,
  mergeCountries,
  mergeTopVideos,
  mergeTraffic,
  parseMyChannelInput,
  rangeOf,
  trimTrailingZeroDays,
  type CacheKind,
  type ChannelVideo,
  type ChartRow,
  type PanelErrors,
  type RangeKey,
} from "./myChannelsMath";
import {
  AddChannelDialog,
  ChannelBar,
  ColorPicker,
  EmptyState,
  ErrorBanner,
  Panels,
  PerformanceChartCard,
  Placeholders,
  StatCards,
  VideoPanel,
  ViewFailure,
  type ChannelInputProps,
  type ChartState,
  type Metric,
} from "./MyChannelsViews";
import "./myChannels.css";

interface ChannelFigures {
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
const NO_SERIES: TimeSeriesPoint[] = [];
const NO_ROWS: ChartRow[] = [];
const NO_TRAFFIC: TrafficSourceStat[] = [];
const NO_ERRORS: PanelErrors = {};
const NO_GROWTHS = { views: null, subs: null, revenue: null };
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

/** The user's own channels: analytics per range, a local cache, adding, connecting and colours. */
export function MyChannelsDashboard() {
  const queryClient = useQueryClient();
  const settings = useSettings();
  const { session } = useAuth();
  const sessionToken = session?.access_token ?? "";
  const clientId = settings.data?.google_client_id || undefined;
  const clientSecret = settings.data?.google_client_secret || undefined;

  const [channels, setChannels] = useState<ConnectedChannel[]>([]);
  const [figures, setFigures] = useState<ChannelFigures>(NO_FIGURES);
  const [loadingSet, setLoadingSet] = useState<Set<string>>(new Set());
  // loads running per channel (the loading set above only holds those with nothing to show yet)
  const [inFlight, setInFlight] = useState<Record<string, number>>({});
  const [range, setRange] = useState<RangeKey>(DEFAULT_RANGE);
  const [selectedView, setSelectedView] = useState<string | null>(null);
  const [shownView, setShownView] = useState<string | null>(null);
  const [pending, setPending] = useState<{ view: string | null; id: number } | null>(null);
  const [waiting, setWaiting] = useState(false);
  const [initialLoading, setInitialLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [addOpen, setAddOpen] = useState(false);
  const [input, setInput] = useState("");
  const [results, setResults] = useState<ChannelSearchResult[]>([]);
  const [searching, setSearching] = useState(false);
  const [adding, setAdding] = useState(false);
  const [connectOpen, setConnectOpen] = useState(false);
  const [picker, setPicker] = useState<{ id: string; x: number; y: number } | null>(null);
  const [video, setVideo] = useState<TopVideo | null>(null);
  const [videoLoading, setVideoLoading] = useState(false);
  const [videoDetails, setVideoDetails] = useState<VideoDetailedStats | null>(null);
  const [videoError, setVideoError] = useState<string | null>(null);
  const [statsAnim, setStatsAnim] = useState(0);
  const [chartAnim, setChartAnim] = useState(0);
  const [metric, setMetric] = useState<Metric>("views");

  const channelsRef = useRef<ConnectedChannel[]>([]);
  const rangeRef = useRef(range);
  const loadSeq = useRef(new Map<string, number>());
  const pendingSeq = useRef(0);
  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const searchSeq = useRef(0);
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
    if (!settings.isPending) settingsRead.done();
  }, [settings.isPending, settingsRead]);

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

  // after the loads' own changes, which wait for the next frame
  const showSelectedAgain = useCallback(
    () =>
      later(() => {
        setShownView(selectedRef.current);
        setStatsAnim((n) => n + 1);
        setChartAnim((n) => n + 1);
      }),
    [later],
  );
  const selectedRef = useRef(selectedView);
  selectedRef.current = selectedView;

  // Opening: an emptied cache, the channel list, the first loads, then the Reporting run in the background.
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    void (async () => {
      setInitialLoading(true);
      // the channel list is read while the cache is emptied (both statements at once: the cache ends
      // empty either way); the loads start with the list, their cache reads and writes wait
      emptied.current = Promise.all([
        cleanupOldAnalyticsCache().catch((e) => console.error("[MyChannels] Failed to clean the analytics cache:", messageOf(e))),
        clearAllAnalyticsCache().then(
          () => true,
          (e) => {
            console.error("[MyChannels] Failed to clear the analytics cache:", messageOf(e));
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
        console.error("[MyChannels] Failed to load channels:", messageOf(e));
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
        if (list.length > 0) setShownView(selectedRef.current);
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
  }, [queryClient, putChannels, loadAll, loadChannel, later, settingsRead]);

  // A range change after the first load reloads every channel (the cache answers ranges seen before),
  // from the click itself. The page draws the change in a task of its own, so the reads go out first
  // and run while it draws the new range's placeholders.
  const chooseRange = useCallback(
    (next: RangeKey) => {
      rangeRef.current = next;
      startTransition(() => {
        setRange(next);
        if (loadedRange.current === null || loadedRange.current === next) return;
        loadedRange.current = next;
        if (channelsRef.current.length > 0) void loadAll(false);
      });
    },
    [loadAll],
  );

  const hasData = useCallback(
    (view: string | null, f: ChannelFigures) =>
      view === null
        ? Object.keys(f.analytics).length > 0 && Object.keys(f.series).length > 0
        : view in f.analytics && view in f.series,
    [],
  );

  const selectView = (view: string | null) => {
    if (view === selectedView) return;
    setSelectedView(view);
    const id = ++pendingSeq.current;
    setPending({ view, id });
    if (hasData(view, figures)) {
      setShownView(view);
      setWaiting(false);
      setStatsAnim((n) => n + 1);
      setChartAnim((n) => n + 1);
    } else {
      setWaiting(true);
    }
  };

  useEffect(() => {
    if (!waiting || !pending || pending.id !== pendingSeq.current) return;
    if (!hasData(pending.view, figures)) return;
    setShownView(pending.view);
    setWaiting(false);
    setStatsAnim((n) => n + 1);
    setChartAnim((n) => n + 1);
  }, [waiting, pending, figures, hasData]);

  const refresh = async () => {
    setRefreshing(true);
    setError(null);
    try {
      if (selectedView === null) await loadAll(true);
      else {
        const channel = channelsRef.current.find((c) => c.id === selectedView);
        if (channel) await loadChannel(channel, true);
      }
    } finally {
      later(() => setRefreshing(false));
    }
  };

  const removeChannel = async (id: string) => {
    setError(null);
    try {
      await deleteMyConnectedChannel(id);
    } catch (e) {
      console.error("[MyChannels] Failed to remove channel:", messageOf(e));
      setError("Failed to remove channel");
      return;
    }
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
    if (selectedView === id) {
      setSelectedView(null);
      setShownView(null);
      setWaiting(false);
      pendingSeq.current++;
    }
    void refreshMyConnectedChannels(queryClient);
  };

  const setColor = async (id: string, color: string) => {
    try {
      await updateMyChannelColor(id, color);
      putChannels(channelsRef.current.map((c) => (c.id === id ? { ...c, channel_color: color } : c)));
      setChartAnim((n) => n + 1);
      void refreshMyConnectedChannels(queryClient);
    } catch (e) {
      console.error("[MyChannels] Failed to update channel color:", messageOf(e));
    } finally {
      setPicker(null);
    }
  };

  // Channel input: live search 300 ms after the last keystroke.
  const typeInput = (text: string) => {
    setInput(text);
    setError(null);
    if (searchTimer.current) clearTimeout(searchTimer.current);
    const seq = ++searchSeq.current;
    const parsed = parseMyChannelInput(text);
    if (!parsed || parsed.type === "id") {
      setResults([]);
      setSearching(false);
      return;
    }
    const value = text.trim();
    searchTimer.current = setTimeout(() => {
      void (async () => {
        setSearching(true);
        try {
          let found: ChannelSearchResult[] | null = null;
          if (value.startsWith("@")) {
            try {
              found = [await getChannelDetails(value, sessionToken)];
            } catch {
              console.log("[MyChannels] Direct handle lookup failed, trying search");
            }
          }
          if (!found) found = (await searchChannels(value, sessionToken)).slice(0, 5);
          if (seq === searchSeq.current) setResults(found);
        } catch (e) {
          console.error("[MyChannels] Search failed:", messageOf(e));
          if (seq === searchSeq.current) setResults([]);
        } finally {
          if (seq === searchSeq.current) setSearching(false);
        }
      })();
    }, 300);
  };

  const addFound = async (found: ChannelSearchResult) => {
    if (channelsRef.current.some((c) => c.id === found.id)) {
      setError("This channel is already added to My Channels.");
      return;
    }
    setAdding(true);
    setError(null);
    const record = { id: found.id, name: found.title, profile_picture: found.thumbnail, subscriber_count: found.subscriber_count };
    await saveMyChannelViaUrl(record);
    const channel: ConnectedChannel = {
      ...record,
      refresh_token: null,
      access_token: null,
      token_expires_at: null,
      connected_at: new Date().toISOString(),
      channel_color: null,
      is_oauth: false,
    };
    putChannels([...channelsRef.current, channel]);
    if (searchTimer.current) clearTimeout(searchTimer.current);
    searchSeq.current++;
    setInput("");
    setResults([]);
    setAddOpen(false);
    void refreshMyConnectedChannels(queryClient);
    await loadChannel(channel, true);
    showSelectedAgain();
  };

  const addResult = async (result: ChannelSearchResult) => {
    try {
      await addFound(result);
    } catch (e) {
      console.error("[MyChannels] Failed to add channel:", messageOf(e));
      setError(`Failed to add channel: ${messageOf(e)}`);
    } finally {
      setAdding(false);
    }
  };

  const addTyped = async () => {
    const parsed = parseMyChannelInput(input);
    if (!parsed) return;
    if (searchTimer.current) clearTimeout(searchTimer.current);
    searchSeq.current++;
    setSearching(false);
    setAdding(true);
    setError(null);
    try {
      let found: ChannelSearchResult;
      if (parsed.type === "id") found = await getChannelDetails(parsed.value, sessionToken);
      else {
        const list = await searchChannels(parsed.value, sessionToken);
        if (list.length === 0) {
          setError(`Could not find channel "${parsed.value}". Try a different search.`);
          return;
        }
        found = list[0];
      }
      await addFound(found);
    } catch (e) {
      console.error("[MyChannels] Failed to add channel via URL:", messageOf(e));
      setError(`Failed to add channel: ${messageOf(e)}`);
    } finally {
      setAdding(false);
    }
  };

  const connected = async (refreshToken: string) => {
    setError(null);
    try {
      const tokens = await youtubeOAuthRefresh(refreshToken, clientId, clientSecret);
      const owned = await youtubeGetMyChannels(tokens.access_token);
      for (const o of owned) {
        const channel: ConnectedChannel & { refresh_token: string } = {
          id: o.id,
          name: o.title,
          profile_picture: o.thumbnail,
          subscriber_count: o.subscriber_count,
          refresh_token: refreshToken,
          access_token: tokens.access_token,
          token_expires_at: tokens.expires_at,
          connected_at: new Date().toISOString(),
          channel_color: null,
          is_oauth: true,
        };
        try {
          await saveMyConnectedChannel(channel);
        } catch (e) {
          console.error("[MyChannels] Failed to save channel:", messageOf(e));
          throw e;
        }
        const list = channelsRef.current;
        const at = list.findIndex((c) => c.id === channel.id);
        putChannels(at >= 0 ? list.map((c, i) => (i === at ? { ...channel, channel_color: c.channel_color } : c)) : [...list, channel]);
        await loadChannel(channel, true);
      }
      showSelectedAgain();
      setConnectOpen(false);
    } catch (e) {
      setError(`Failed to connect channel: ${messageOf(e)}`);
    } finally {
      void refreshMyConnectedChannels(queryClient);
    }
  };

  const openVideo = async ({ video: v, channelId }: ChannelVideo) => {
    setVideo(v);
    setVideoLoading(true);
    setVideoDetails(null);
    setVideoError(null);
    try {
      // the channel whose list the video came from; in the all-channels view that is not always the first
      const channel = channelsRef.current.find((c) => c.id === channelId);
      if (!channel) {
        console.error("[MyChannels] No channel found for video detail fetch");
        setVideoError("No channel found for video detail fetch");
        return;
      }
      const token = await ensureAccessToken(channel, deps.current, tokenRefreshed);
      if (!token) {
        setVideoError("Detailed analytics not available for URL-based channels");
        return;
      }
      const window = analysisWindow(rangeRef.current, Date.now());
      setVideoDetails(await youtubeGetVideoDetailedStats(token, channel.id, v.video_id, window.startDate, window.endDate));
    } catch (e) {
      console.error("[MyChannels] Failed to fetch video details:", messageOf(e));
      setVideoError(messageOf(e));
    } finally {
      setVideoLoading(false);
    }
  };

  const closeVideo = () => {
    setVideo(null);
    setVideoDetails(null);
    setVideoError(null);
  };

  const colorOf = useCallback((id: string) => channelColor(channels, id), [channels]);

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
  const retry = (ids: string[], failedHow: (f: ChannelFigures["failures"][string]) => boolean) => {
    for (const id of ids) {
      const failure = figures.failures[id];
      const channel = channelsRef.current.find((c) => c.id === id);
      if (failure && failedHow(failure) && channel) void loadChannel(channel, true);
    }
  };
  const seriesFailedNow = useCallback((f: ChannelFigures["failures"][string]) => f.range === range && f.series, [range]);

  // What the shown view draws; a series is drawn only under the range it was loaded for. Each part is
  // derived again only when the figures it comes from change, so a load starting or ending elsewhere
  // redraws neither the chart nor the cards.
  const shownIds = useMemo(() => viewIds(shownView), [viewIds, shownView]);
  const chartData = useMemo(() => {
    if (shownView === null) {
      const seriesPairs = shownIds
        .filter((id) => id in figures.series && figures.seriesRange[id] === range)
        .map((id) => [id, figures.series[id]] as [string, TimeSeriesPoint[]]);
      return {
        drawn: seriesPairs.length > 0,
        cached: seriesPairs.every(([id]) => figures.seriesCached[id]),
        rows: chartRows(seriesPairs),
        series: NO_SERIES,
        hasRevenue: seriesPairs.some(([, s]) => s.some((p) => (p.revenue ?? 0) > 0)),
      };
    }
    const current = figures.seriesRange[shownView] === range;
    const series = current ? trimTrailingZeroDays(figures.series[shownView] ?? []) : NO_SERIES;
    return {
      drawn: current,
      cached: current && figures.seriesCached[shownView] === true,
      rows: NO_ROWS,
      series,
      hasRevenue: series.some((p) => (p.revenue ?? 0) > 0),
    };
  }, [figures.series, figures.seriesRange, figures.seriesCached, shownView, shownIds, range]);
  const totals = useMemo(() => {
    if (shownView === null) {
      const analytics = combineAnalytics(shownIds.filter((id) => id in figures.analytics).map((id) => figures.analytics[id]));
      return { analytics: analytics ?? EMPTY_ANALYTICS, growths: NO_GROWTHS };
    }
    const series = chartData.series;
    return {
      analytics: figures.analytics[shownView] ?? EMPTY_ANALYTICS,
      growths: { views: growth(series, "views"), subs: growth(series, "net_subscribers"), revenue: growth(series, "revenue") },
    };
  }, [figures.analytics, shownView, shownIds, chartData.series]);
  const panels = useMemo(() => {
    if (shownView === null) {
      return {
        topVideos: mergeTopVideos(shownIds.map((id) => [id, figures.topVideos[id] ?? []])),
        countries: mergeCountries(shownIds.map((id) => figures.countries[id] ?? [])),
        traffic: mergeTraffic(shownIds.map((id) => figures.traffic[id] ?? [])),
        errors: combinePanelErrors(errorOrder.current.filter((id) => figures.panelErrors[id]).map((id) => figures.panelErrors[id])),
      };
    }
    return {
      topVideos: (figures.topVideos[shownView] ?? []).slice(0, 5).map((video) => ({ channelId: shownView, video })),
      countries: (figures.countries[shownView] ?? []).slice(0, 10),
      traffic: figures.traffic[shownView] ?? NO_TRAFFIC,
      errors: figures.panelErrors[shownView] ?? NO_ERRORS,
    };
  }, [figures.topVideos, figures.countries, figures.traffic, figures.panelErrors, shownView, shownIds]);
  // an empty panel reads as empty only once no load that may fill it is running
  const panelsLoading = shownIds.some(busy);
  const chartFailure = chartData.drawn || shownIds.some(busy) ? undefined : shownIds.map((id) => figures.failures[id]).find((f) => f && seriesFailedNow(f));
  const chartKind: ChartState["kind"] = chartData.drawn ? "ready" : shownIds.some(busy) ? "loading" : chartFailure ? "failed" : "ready";
  const chartText = chartFailure?.text;
  const chartState = useMemo<ChartState>(
    () => (chartKind === "failed" ? { kind: "failed", text: chartText ?? "" } : { kind: chartKind }),
    [chartKind, chartText],
  );

  const metrics = useMemo<Metric[]>(() => (chartData.hasRevenue ? ["views", "subscribers", "revenue"] : ["views", "subscribers"]), [chartData.hasRevenue]);
  const chartMetric = metrics.includes(metric) ? metric : "views";
  const chooseMetric = useCallback((m: Metric) => {
    setMetric(m);
    setChartAnim((n) => n + 1);
  }, []);
  const chartLines = useMemo(() => channels.map((c) => ({ id: c.id, name: c.name, color: colorOf(c.id) })), [channels, colorOf]);
  const chartAll = useMemo(() => (shownView === null ? { rows: chartData.rows, lines: chartLines } : undefined), [shownView, chartData.rows, chartLines]);
  const chartSingle = useMemo(
    () => (shownView !== null ? { series: chartData.series, color: colorOf(shownView) } : undefined),
    [shownView, chartData.series, colorOf],
  );
  // the latest handlers behind stable ones, so the memoized blocks keep their props
  const handlers = useRef({ retrySeries: () => {}, openVideo: (_v: ChannelVideo) => {} });
  handlers.current.retrySeries = () => retry(viewIds(shownView), seriesFailedNow);
  handlers.current.openVideo = (v) => void openVideo(v);
  const retrySeries = useCallback(() => handlers.current.retrySeries(), []);
  const openVideoOf = useCallback((v: ChannelVideo) => handlers.current.openVideo(v), []);

  const inputProps: ChannelInputProps = {
    value: input,
    searching,
    adding,
    results,
    addedIds: new Set(channels.map((c) => c.id)),
    onChange: typeInput,
    onSubmit: () => void addTyped(),
    onPick: (r) => void addResult(r),
  };

  const openAdd = () => {
    setError(null);
    setInput("");
    setResults([]);
    setAddOpen(true);
  };
  const openConnect = () => {
    setAddOpen(false);
    setConnectOpen(true);
  };
  const openColorMenu = (e: MouseEvent, id: string) => {
    e.preventDefault();
    setPicker({ id, x: e.clientX, y: e.clientY });
  };

  const needsReconnect = channels.filter((c) => c.is_oauth && !c.refresh_token);
  const failure = initialLoading ? null : failureOf(selectedView);
  const showPlaceholders =
    initialLoading ||
    waiting ||
    selectedView !== shownView ||
    (!hasData(shownView, figures) && viewIds(shownView).some(busy));
  // a failure or the placeholders stand in the content's place
  const stand = failure !== null || showPlaceholders;
  // the all-channels view of a single channel is that channel's view
  const selectedName = channels.length === 1 ? channels[0].name : channels.find((c) => c.id === selectedView)?.name;

  const dialogs = (
    <>
      {addOpen && <AddChannelDialog error={error} input={inputProps} onClose={() => setAddOpen(false)} onConnect={openConnect} />}
      <ConnectYouTubeDialog
        isOpen={connectOpen}
        onClose={() => setConnectOpen(false)}
        onSuccess={(token) => void connected(token)}
        clientId={clientId}
        clientSecret={clientSecret}
      />
    </>
  );

  if (!initialLoading && channels.length === 0) {
    return (
      <>
        <EmptyState error={error} input={inputProps} onConnect={openConnect} />
        {dialogs}
      </>
    );
  }

  return (
    <div className="mc-dashboard" data-testid="my-channels-dashboard">
      <ErrorBanner text={error} />
      <p className="mc-info qr-muted qr-small">YouTube analytics data is typically delayed by 2-3 days</p>
      {needsReconnect.length > 0 && (
        <div className="mc-reconnect" data-testid="mc-reconnect">
          <span>
            {needsReconnect.map((c) => c.name).join(", ")} {needsReconnect.length === 1 ? "needs" : "need"} to be connected to Google again for
            full analytics.
          </span>
          <button type="button" className="btn btn--outline" onClick={() => setConnectOpen(true)}>
            Reconnect
          </button>
        </div>
      )}
      <ChannelBar
        channels={channels}
        colorOf={colorOf}
        selected={selectedView}
        loading={loadingSet}
        refreshing={refreshing}
        range={range}
        onSelect={selectView}
        onRemove={(id) => void removeChannel(id)}
        onColorMenu={openColorMenu}
        onAdd={openAdd}
        onRange={chooseRange}
        onRefresh={() => void refresh()}
      />
      {/* placeholders and content cross-fade in one place; one content view still leaves before the next arrives */}
      <div className="mc-stage">
        <AnimatePresence>
          {stand && (
            // one key for both: a failure turns into placeholders (Retry) and back without a fade of its own
            <motion.div key="placeholders" initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} transition={{ duration: 0.2 }}>
              {failure !== null ? (
                <ViewFailure
                  title={selectedName ? `Could not load the analytics of ${selectedName}` : "Could not load the analytics of your channels"}
                  text={failure}
                  onRetry={() => retry(viewIds(selectedView), () => true)}
                />
              ) : (
                <Placeholders />
              )}
            </motion.div>
          )}
        </AnimatePresence>
        <AnimatePresence mode="wait">
          {!stand && (
            <motion.div
              key={`view-${shownView ?? "all"}`}
              initial={{ opacity: 0 }}
              animate={{ opacity: 1 }}
              exit={{ opacity: 0 }}
              transition={{ duration: 0.2 }}
              data-testid="mc-content"
            >
              <StatCards a={totals.analytics} growths={totals.growths} animation={statsAnim} />
              <hr className="mc-divider" />
              <PerformanceChartCard
                metric={chartMetric}
                metrics={metrics}
                onMetric={chooseMetric}
                range={range}
                animation={chartAnim}
                state={chartState}
                cached={chartData.cached}
                onRetry={retrySeries}
                all={chartAll}
                single={chartSingle}
              />
              <hr className="mc-divider" />
              <Panels
                topVideos={panels.topVideos}
                countries={panels.countries}
                traffic={panels.traffic}
                errors={panels.errors}
                loading={panelsLoading}
                onVideo={openVideoOf}
              />
            </motion.div>
          )}
        </AnimatePresence>
      </div>
      {picker && <ColorPicker x={picker.x} y={picker.y} onPick={(c) => void setColor(picker.id, c)} onClose={() => setPicker(null)} />}
      <VideoPanel
        video={video}
        loading={videoLoading}
        details={videoDetails}
        error={videoError}
        rangeLabel={rangeOf(range).label}
        onClose={closeVideo}
      />
      {dialogs}
    </div>
  );
}
