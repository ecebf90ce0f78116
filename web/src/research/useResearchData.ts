import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  CHANNEL_DATA_CHANGED,
  deleteOrphanedChannels,
  getCategories,
  getChannelsByCategory,
  getChannelsOfAllCategories,
  getViewStatsAllTime,
  isServiceUnreachable,
  recordChannelStats,
  queryKeys,
  useCategories,
  type CategorySummary,
  type ChannelDataChangedDetail,
  type ChannelRow,
  type ChannelStatsRow,
} from "../data";
import { whenIdle } from "../shell/idle";
import type { ChannelsByCategory, History } from "./researchStats";
import { backfillMissingAvatars, getAllChannelStats, getCategorisedChannelAvatars, getChannelIdsWithStats } from "../data/avatars";
import { useCachedAvatarMap } from "../data/useCachedAvatarMap";
import { historyAfterLookups, type LookupRound } from "./viewHistory";

export const VIEW_HISTORY_PAUSE_MS = 400;
export const SNAPSHOTS_PER_CATEGORY = 10;
// The background passes start once the loaded page is idle, at the latest after this long.
const BACKGROUND_START_MS = 1000;

type WithHistory = Record<number, string[]>;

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
  // channels whose last lookup found the service out of reach
  const [unreached, setUnreached] = useState<ReadonlySet<string>>(() => new Set());
  const [dataVersion, setDataVersion] = useState(0);

  const queryClient = useQueryClient();
  const mounted = useRef(true);
  const loadSeq = useRef(0);
  // channels whose lookup this visit has asked for, and the lookups waiting their turn
  const historyRequested = useRef(new Set<string>());
  const historyQueue = useRef<ChannelRow[]>([]);
  const historyRunning = useRef(false);
  const snapshotted = useRef(new Set<string>());
  const snapshotPass = useRef<Promise<void> | null>(null);
  const latest = useRef({ categories, channelsByCategory, withHistory, viewHistory, token });
  latest.current = { categories, channelsByCategory, withHistory, viewHistory, token };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  type Loaded = { categories: CategorySummary[]; channelsByCategory: ChannelsByCategory; withHistory: WithHistory };

  const runHistoryRound = useCallback(async () => {
    const round: LookupRound = { answers: {}, failures: {} };
    for (let channel = historyQueue.current.shift(); channel; channel = historyQueue.current.shift()) {
      const name = channel.custom_url!.replace("@", "");
      const id = channel.id;
      let unreachable = false;
      try {
        round.answers[id] = await getViewStatsAllTime(name, latest.current.token);
        delete round.failures[id];
      } catch (err) {
        console.error(`[ViewStats] Failed to fetch for ${name}:`, err);
        if (!(id in round.answers)) round.failures[id] = err;
        unreachable = isServiceUnreachable(err);
      }
      // said at once: a service out of reach may take each lookup's whole time-out to fail
      if (mounted.current) {
        setUnreached((current) => {
          if (current.has(id) === unreachable) return current;
          const next = new Set(current);
          if (unreachable) next.add(id);
          else next.delete(id);
          return next;
        });
      }
      await sleep(VIEW_HISTORY_PAUSE_MS);
    }
    historyCache = historyAfterLookups(historyCache, { answers: round.answers, failures: {} }, {});
    if (mounted.current) {
      // a failed lookup of a channel with nothing to show falls back on its stored snapshots
      const needsStored = Object.keys(round.failures).some((id) => !latest.current.viewHistory[id]?.length);
      const stored: Record<string, ChannelStatsRow[]> = needsStored
        ? await getAllChannelStats().catch((err) => {
            console.error("[Research] Failed to read the stored channel stats:", err);
            return {};
          })
        : {};
      setViewHistory((shown) => historyAfterLookups(shown, round, stored));
    }
    // channels asked for while this round was being installed make the next one
    const waiting = historyQueue.current.map((c) => c.id);
    setHistoryPending(new Set(waiting));
    if (waiting.length > 0) {
      whenIdle(() => void runHistoryRound(), BACKGROUND_START_MS);
      return;
    }
    historyRunning.current = false;
    setHistorySyncing(false);
  }, []);

  /** Queues the lookups of the channels not asked for yet this visit (all of a walk's visits of each). */
  const requestHistories = useCallback(
    (walk: ChannelRow[]) => {
      if (!latest.current.token) return;
      const fresh = walk.filter((channel) => !historyRequested.current.has(channel.id));
      if (fresh.length === 0) return;
      for (const channel of fresh) historyRequested.current.add(channel.id);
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
  // at a time, 400 ms apart, from when the page is idle; a round's answers are installed together when
  // the queue runs dry. Channels that join the catalogue meanwhile join the round.
  useEffect(() => {
    if (!loading) requestHistories(historyWalk(categories, channelsByCategory));
  }, [loading, token, categories, channelsByCategory, requestHistories]);

  /** Starts the snapshot pass over the given (else the shown) catalogue, or joins the one running. */
  const runSnapshotPass = useCallback((source?: Loaded): Promise<void> => {
    if (snapshotPass.current) return snapshotPass.current;
    const authToken = latest.current.token;
    const { categories: cats, channelsByCategory: byCategory, withHistory: has } = source ?? latest.current;
    if (!authToken || cats.length === 0) return Promise.resolve();
    const collected = new Map<string, { name: string; categoryIds: number[] }>();
    for (const category of cats) {
      for (const channel of (byCategory[category.id] ?? []).slice(0, SNAPSHOTS_PER_CATEGORY)) {
        if (snapshotted.current.has(channel.id) || has[category.id]?.includes(channel.id)) continue;
        const entry = collected.get(channel.id) ?? { name: channel.name, categoryIds: [] };
        entry.categoryIds.push(category.id);
        collected.set(channel.id, entry);
      }
    }
    if (collected.size === 0) return Promise.resolve();
    const pass = (async () => {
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
        }
      }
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
   * history up again), and resolves once the reload and its snapshot pass are done.
   */
  const refreshStats = useCallback(async () => {
    snapshotted.current.clear();
    historyRequested.current = new Set(historyQueue.current.map((c) => c.id));
    const loaded = await load();
    await runSnapshotPass(loaded ?? undefined);
  }, [load, runSnapshotPass]);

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
    historyUnreachable: unreached.size > 0,
    reload,
    refreshStats,
  };
}
