import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import {
  CHANNEL_DATA_CHANGED,
  deleteOrphanedChannels,
  getCategories,
  getChannelStatsHistory,
  getChannelsByCategory,
  getChannelsOfAllCategories,
  getViewStatsAllTime,
  recordChannelStats,
  queryKeys,
  useCategories,
  type CategorySummary,
  type ChannelDataChangedDetail,
  type ChannelRow,
} from "../data";
import { errorText } from "../platform";
import { whenIdle } from "../shell/idle";
import type { ChannelsByCategory, History } from "./researchStats";
import { backfillMissingAvatars, getCategorisedChannelAvatars, getChannelIdsWithStats } from "../data/avatars";
import { useCachedAvatarMap } from "../data/useCachedAvatarMap";
import type { LookupFailure, RefreshOutcome } from "./lookupNotice";
import { historyAfterLookups } from "./viewHistory";

export const VIEW_HISTORY_PAUSE_MS = 400;
export const SNAPSHOTS_PER_CATEGORY = 10;
// The background passes start once the loaded page is idle, at the latest after this long.
const BACKGROUND_START_MS = 1000;

type WithHistory = Record<number, string[]>;
type SnapshotPassResult = { tried: string[]; failed: string[] };
const NO_SNAPSHOTS: SnapshotPassResult = { tried: [], failed: [] };

interface PageCache {
  categories: CategorySummary[];
  avatars: Record<string, string>;
  withHistory: WithHistory;
}

// Outlives the page, so a second visit paints at once from the last load.
let pageCache: PageCache | null = null;
// The last answer of each channel's view history lookup: a visit shows it until its own lookups are
// done, and keeps it when the service cannot be reached.
let historyCache: History = {};

export function dropResearchPageCache(): void {
  pageCache = null;
  historyCache = {};
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
/**
 * The channels of the catalogue whose view history is looked up, in category order (a channel in two
 * categories comes twice); those without a handle have none.
 */
const historyWalk = (cats: CategorySummary[], byCategory: ChannelsByCategory) =>
  cats.flatMap((c) => byCategory[c.id] ?? []).filter((channel) => !!channel.custom_url);
/** A refresh waiting for the view history lookups of its channels; done once every one has settled. */
class RefreshWait {
  readonly channels = new Set<string>();
  readonly failed = new Set<string>();
  private readonly open = new Set<string>();
  private closed = false;
  private resolve = () => {};
  readonly done = new Promise<void>((resolve) => (this.resolve = resolve));

  add(id: string) {
    this.channels.add(id);
    this.open.add(id);
  }

  settle(id: string, failed: boolean) {
    if (!this.open.delete(id)) return;
    if (failed) this.failed.add(id);
    this.check();
  }

  /** No more channels join: it is done once those it has settle. */
  close() {
    this.closed = true;
    this.check();
  }

  private check() {
    if (this.closed && this.open.size === 0) this.resolve();
  }
}

const nextIdleMoment = () => new Promise<void>((resolve) => whenIdle(resolve, BACKGROUND_START_MS));

/**
 * The catalogue's reads: one statement per kind of data, all in flight together. Orphans are never in
 * the catalogue's lists, so their deletion need not go first. The categories are the shared query's fetch.
 */
function readCatalogue(queryClient: QueryClient) {
  return Promise.all([
    deleteOrphanedChannels(),
    queryClient.fetchQuery({ queryKey: queryKeys.categories, queryFn: getCategories }),
    getChannelsOfAllCategories(),
    getCategorisedChannelAvatars(),
    getChannelIdsWithStats(),
  ]);
}

/**
 * The Research page's data: the catalogue load, the view history pass (once per visit), the
 * automatic snapshot pass, and the reactions to catalogue changes.
 */
export function useResearchData(token: string) {
  const [categories, setCategories] = useState<CategorySummary[]>(() => pageCache?.categories ?? []);
  const [channelsByCategory, setChannelsByCategory] = useState<ChannelsByCategory>({});
  // keeps up with the pictures stored while the page is shown, as the cache does
  const { avatars, readStarted: avatarsReadStarted, install: installAvatars } = useCachedAvatarMap(() => pageCache?.avatars ?? {});
  // a load of this visit has installed the map: from then on it is what the cache holds
  const [avatarsChecked, setAvatarsChecked] = useState(false);
  const [withHistory, setWithHistory] = useState<WithHistory>(() => pageCache?.withHistory ?? {});
  const [viewHistory, setViewHistory] = useState<History>(historyCache);
  const [loading, setLoading] = useState(true);
  const [historySyncing, setHistorySyncing] = useState(false);
  // channels whose lookup is queued or running and not installed yet
  const [historyPending, setHistoryPending] = useState<ReadonlySet<string>>(() => new Set());
  // channels whose latest lookup failed
  const [failures, setFailures] = useState<Record<string, LookupFailure>>({});
  const [dataVersion, setDataVersion] = useState(0);

  const queryClient = useQueryClient();
  const mounted = useRef(true);
  const loadSeq = useRef(0);
  // channels whose lookup this visit has asked for, and the lookups waiting their turn
  const historyRequested = useRef(new Set<string>());
  const historyQueue = useRef<ChannelRow[]>([]);
  const historyRunning = useRef(false);
  const lastLookupEnd = useRef(0);
  // channels answered since they were last asked for: a later failed lookup of the same asking (a
  // channel listed twice is looked up twice) tells nothing new
  const answeredSinceAsked = useRef(new Set<string>());
  const snapshotted = useRef(new Set<string>());
  // the view history shown, and the channels whose shown figures came from their stored snapshots
  const shownHistory = useRef<History>(historyCache);
  const fromSnapshots = useRef(new Set<string>());
  // refreshes waiting for their lookups, and the one whose reload is queuing them now
  const refreshWaits = useRef(new Set<RefreshWait>());
  const collectingRefresh = useRef<RefreshWait | null>(null);
  const snapshotPass = useRef<Promise<SnapshotPassResult> | null>(null);
  const latest = useRef({ categories, channelsByCategory, withHistory, token });
  latest.current = { categories, channelsByCategory, withHistory, token };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  type Loaded = { categories: CategorySummary[]; channelsByCategory: ChannelsByCategory; withHistory: WithHistory };

  /** Shows a view history; the lookups read the shown one from the ref, which is current between renders. */
  const showHistory = useCallback((next: History) => {
    shownHistory.current = next;
    if (mounted.current) setViewHistory(next);
  }, []);

  /**
   * What a failed lookup leaves shown: the channel keeps its figures, or else falls back on its
   * stored snapshots; says where they come from.
   */
  const afterFailedLookup = useCallback(
    async (id: string, err: unknown): Promise<LookupFailure> => {
      const error = errorText(err);
      if (shownHistory.current[id]?.length) return { error, shown: fromSnapshots.current.has(id) ? "snapshots" : "lastLoad" };
      const rows = await getChannelStatsHistory(id).catch((readErr) => {
        console.error("[Research] Failed to read the stored channel stats:", readErr);
        return [];
      });
      const next = historyAfterLookups(shownHistory.current, { answers: {}, failures: { [id]: err } }, { [id]: rows });
      if (!next[id]?.length) return { error, shown: null };
      fromSnapshots.current.add(id);
      showHistory(next);
      return { error, shown: "snapshots" };
    },
    [showHistory],
  );

  const runHistoryRound = useCallback(async () => {
    // channels of this round whose lookups since they were last asked for all failed
    const failed = new Map<string, LookupFailure>();
    const answered = answeredSinceAsked.current;
    for (let channel = historyQueue.current.shift(); channel; channel = historyQueue.current.shift()) {
      const name = channel.custom_url!.replace("@", "");
      const id = channel.id;
      // the pause keeps lookups apart, across rounds too; none follows the last, so a round ends with its answer
      const pause = lastLookupEnd.current + VIEW_HISTORY_PAUSE_MS - Date.now();
      if (pause > 0) await sleep(pause);
      try {
        const answer = { answers: { [id]: await getViewStatsAllTime(name, latest.current.token) }, failures: {} };
        answered.add(id);
        failed.delete(id);
        historyCache = historyAfterLookups(historyCache, answer, {});
        fromSnapshots.current.delete(id);
        // shown as it arrives: a round of many channels takes minutes at its pace
        showHistory(historyAfterLookups(shownHistory.current, answer, {}));
      } catch (err) {
        console.error(`[ViewStats] Failed to fetch for ${name}:`, err);
        if (!answered.has(id)) failed.set(id, await afterFailedLookup(id, err));
      }
      const failure = failed.get(id);
      // said at once: a service out of reach may take each lookup's whole time-out to fail
      if (mounted.current) {
        setFailures((current) => {
          if (failure === current[id]) return current;
          const next = { ...current };
          if (failure) next[id] = failure;
          else delete next[id];
          return next;
        });
      }
      if (!historyQueue.current.some((c) => c.id === id)) {
        if (mounted.current) {
          setHistoryPending((current) => {
            if (!current.has(id)) return current;
            const next = new Set(current);
            next.delete(id);
            return next;
          });
        }
        for (const wait of refreshWaits.current) wait.settle(id, !!failure);
      }
      lastLookupEnd.current = Date.now();
    }
    historyRunning.current = false;
    if (mounted.current) setHistorySyncing(false);
  }, [showHistory, afterFailedLookup]);

  /** Queues the lookups of the channels not asked for yet this visit (all of a walk's visits of each). */
  const requestHistories = useCallback(
    (walk: ChannelRow[]) => {
      if (!latest.current.token) return;
      const fresh = walk.filter((channel) => !historyRequested.current.has(channel.id));
      if (fresh.length === 0) return;
      for (const channel of fresh) {
        historyRequested.current.add(channel.id);
        answeredSinceAsked.current.delete(channel.id);
        collectingRefresh.current?.add(channel.id);
      }
      historyQueue.current.push(...fresh);
      setHistoryPending((current) => new Set([...current, ...fresh.map((c) => c.id)]));
      setHistorySyncing(true);
      if (historyRunning.current) return;
      historyRunning.current = true;
      whenIdle(() => void runHistoryRound(), BACKGROUND_START_MS);
    },
    [runHistoryRound],
  );

  const startReads = useCallback(() => {
    avatarsReadStarted();
    return readCatalogue(queryClient);
  }, [queryClient, avatarsReadStarted]);

  // The first load's reads start as the opening render is committed, not once its frame is painted
  // (when the load's effect runs): the first frame then overlaps the statements. Not in the render
  // itself: their answers would be handled between the slices of that render and hold back its commit.
  const firstReads = useRef<ReturnType<typeof readCatalogue> | null>(null);
  const firstReadsStarted = useRef(false);
  useLayoutEffect(() => {
    if (firstReadsStarted.current) return;
    firstReadsStarted.current = true;
    firstReads.current = startReads();
    // a page left before its first load is never asked for these answers
    firstReads.current.catch(() => {});
  }, [startReads]);

  /** Runs one load; resolves with what it installed, or null when it failed or was overtaken. */
  const load = useCallback(async (): Promise<Loaded | null> => {
    const seq = ++loadSeq.current;
    const stale = () => !mounted.current || seq !== loadSeq.current;
    setLoading(true);
    try {
      const reads = firstReads.current ?? startReads();
      firstReads.current = null;
      const [, cats, grouped, read, withStats] = await reads;
      if (stale()) return null;
      const byCategory: ChannelsByCategory = {};
      const history: WithHistory = {};
      for (const category of cats) {
        byCategory[category.id] = grouped[category.id] ?? [];
        history[category.id] = byCategory[category.id].filter((c) => withStats.has(c.id)).map((c) => c.id);
      }
      setCategories(cats);
      setChannelsByCategory(byCategory);
      const cached = installAvatars(read);
      setAvatarsChecked(true);
      setWithHistory(history);
      pageCache = { categories: cats, avatars: cached, withHistory: history };
      // the view history's flags go up with the loaded page, not in a render of its own
      requestHistories(historyWalk(cats, byCategory));
      setLoading(false);
      return { categories: cats, channelsByCategory: byCategory, withHistory: history };
    } catch (err) {
      console.error("[Research] Failed to initialize page data:", err);
      if (!stale()) setLoading(false);
      return null;
    }
  }, [startReads, installAvatars, requestHistories]);

  useEffect(() => {
    void load();
  }, [dataVersion, load]);

  // Once per visit, after the first load and once the shown page is idle, so its lookups queue
  // neither ahead of the catalogue's nor beside the first frames of the page; each channel's lookup
  // waits for the next idle moment, so the pass never keeps the page from going idle.
  const backfillStarted = useRef(false);
  useEffect(() => {
    if (loading || backfillStarted.current) return;
    backfillStarted.current = true;
    whenIdle(() => {
      if (!mounted.current) return;
      backfillMissingAvatars(nextIdleMoment).catch((err) => console.error("[Research] Avatar backfill failed:", err));
    }, BACKGROUND_START_MS);
  }, [loading]);

  // Renames and colour changes show at once.
  const categoriesQuery = useCategories();
  useEffect(() => {
    if (loading || !categoriesQuery.data?.length) return;
    setCategories(categoriesQuery.data);
    // only a new answer of the query, not the end of a load, replaces the list
  }, [categoriesQuery.data]);

  useEffect(() => {
    if (!loading) pageCache = { categories, avatars, withHistory };
  }, [categories, avatars, withHistory, loading]);

  // View history: each channel of the catalogue once per visit (and again on refresh), looked up one
  // at a time, 400 ms apart, from when the page is idle; each answer shows as it arrives. Channels that
  // join the catalogue meanwhile join the round.
  useEffect(() => {
    if (!loading) requestHistories(historyWalk(categories, channelsByCategory));
  }, [loading, token, categories, channelsByCategory, requestHistories]);

  /**
   * Starts the snapshot pass over the given (else the shown) catalogue, or joins the one running;
   * resolves with the channels it took a snapshot of, and those whose snapshot failed.
   */
  const runSnapshotPass = useCallback((source?: Loaded): Promise<SnapshotPassResult> => {
    if (snapshotPass.current) return snapshotPass.current;
    const authToken = latest.current.token;
    const { categories: cats, channelsByCategory: byCategory, withHistory: has } = source ?? latest.current;
    if (!authToken || cats.length === 0) return Promise.resolve(NO_SNAPSHOTS);
    const collected = new Map<string, { name: string; categoryIds: number[] }>();
    for (const category of cats) {
      for (const channel of (byCategory[category.id] ?? []).slice(0, SNAPSHOTS_PER_CATEGORY)) {
        if (snapshotted.current.has(channel.id) || has[category.id]?.includes(channel.id)) continue;
        const entry = collected.get(channel.id) ?? { name: channel.name, categoryIds: [] };
        entry.categoryIds.push(category.id);
        collected.set(channel.id, entry);
      }
    }
    if (collected.size === 0) return Promise.resolve(NO_SNAPSHOTS);
    const pass = (async () => {
      const failed: string[] = [];
      for (const [channelId, { name, categoryIds }] of collected) {
        snapshotted.current.add(channelId);
        try {
          await recordChannelStats(channelId, authToken);
          if (!mounted.current) continue;
          setWithHistory((current) => {
            const next = { ...current };
            for (const id of categoryIds) {
              const list = next[id] ?? [];
              if (!list.includes(channelId)) next[id] = [...list, channelId];
            }
            return next;
          });
        } catch (err) {
          console.error(`[Research] API ERROR for ${name}:`, err);
          failed.push(channelId);
        }
      }
      return { tried: [...collected.keys()], failed };
    })().finally(() => {
      snapshotPass.current = null;
    });
    snapshotPass.current = pass;
    return pass;
  }, []);

  useEffect(() => {
    if (loading || !token || categories.length === 0) return;
    return whenIdle(() => void runSnapshotPass(), BACKGROUND_START_MS);
    // the catalogue and flags are the triggers; the pass reads them from `latest`
  }, [loading, token, categories, channelsByCategory, runSnapshotPass]);

  useEffect(() => {
    if (loading) return;
    const onChange = (event: Event) => {
      const detail = (event as CustomEvent<ChannelDataChangedDetail | undefined>).detail;
      pageCache = null;
      if (detail?.action === "addToCategory") {
        getChannelsByCategory(detail.categoryId)
          .then((list) => {
            if (mounted.current) setChannelsByCategory((current) => ({ ...current, [detail.categoryId]: list }));
          })
          .catch((err) => console.error("[Research] Failed to fetch updated category:", err));
      } else if (detail?.action !== "save") {
        setDataVersion((v) => v + 1);
      }
    };
    window.addEventListener(CHANNEL_DATA_CHANGED, onChange);
    return () => window.removeEventListener(CHANNEL_DATA_CHANGED, onChange);
  }, [loading]);

  const reload = useCallback(() => setDataVersion((v) => v + 1), []);

  /**
   * Forgets this visit's snapshots and view history lookups, reloads (which looks every channel's view
   * history up again), and resolves once the reload, its snapshot pass and its lookups are done, with
   * how many channels they looked up and how many of those could not be refreshed.
   */
  const refreshStats = useCallback(async (): Promise<RefreshOutcome> => {
    snapshotted.current.clear();
    const wait = new RefreshWait();
    // lookups still queued are this refresh's too
    for (const channel of historyQueue.current) wait.add(channel.id);
    historyRequested.current = new Set(historyQueue.current.map((c) => c.id));
    refreshWaits.current.add(wait);
    collectingRefresh.current = wait;
    try {
      const loaded = await load();
      collectingRefresh.current = null;
      wait.close();
      const snapshots = await runSnapshotPass(loaded ?? undefined);
      await wait.done;
      const channels = new Set([...wait.channels, ...snapshots.tried]);
      const failed = new Set([...wait.failed, ...snapshots.failed]);
      return { channels: channels.size, failed: failed.size };
    } finally {
      if (collectingRefresh.current === wait) collectingRefresh.current = null;
      refreshWaits.current.delete(wait);
    }
  }, [load, runSnapshotPass]);

  // the failures of the channels in the catalogue (a removed channel's is no longer said)
  const lookupFailures = useMemo(() => {
    const listed = new Set(Object.values(channelsByCategory).flatMap((list) => list.map((c) => c.id)));
    return Object.entries(failures)
      .filter(([id]) => listed.has(id))
      .map(([, failure]) => failure);
  }, [failures, channelsByCategory]);

  return {
    categories,
    channelsByCategory,
    avatars,
    avatarsChecked,
    withHistory,
    viewHistory,
    loading,
    historySyncing,
    historyPending,
    lookupFailures,
    reload,
    refreshStats,
  };
}
