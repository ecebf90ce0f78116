import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import {
  CHANNEL_DATA_CHANGED,
  deleteOrphanedChannels,
  getCategories,
  getChannelsByCategory,
  getChannelsOfAllCategories,
  queryKeys,
  useCategories,
  type CategorySummary,
  type ChannelDataChangedDetail,
} from "../data";
import { whenIdle } from "../shell/idle";
import type { ChannelsByCategory } from "./researchStats";
import { backfillMissingAvatars, getCategorisedChannelAvatars, getChannelIdsWithStats } from "../data/avatars";
import { useCachedAvatarMap } from "../data/useCachedAvatarMap";
import type { RefreshOutcome } from "./lookupNotice";
import { SnapshotPass, type SnapshotSource, type WithHistory } from "./snapshotPass";
import { dropHistoryCache, useViewHistory } from "./useViewHistory";

// The background passes start once the loaded page is idle, at the latest after this long.
const BACKGROUND_START_MS = 1000;

interface PageCache {
  categories: CategorySummary[];
  avatars: Record<string, string>;
  withHistory: WithHistory;
}

// Outlives the page, so a second visit paints at once from the last load.
let pageCache: PageCache | null = null;

export function dropResearchPageCache(): void {
  pageCache = null;
  dropHistoryCache();
}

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
 * The Research page's data: the catalogue load, the view history (see useViewHistory), the automatic
 * snapshot pass, and the reactions to catalogue changes.
 */
export function useResearchData(token: string) {
  const [categories, setCategories] = useState<CategorySummary[]>(() => pageCache?.categories ?? []);
  const [channelsByCategory, setChannelsByCategory] = useState<ChannelsByCategory>({});
  // keeps up with the pictures stored while the page is shown, as the cache does
  const { avatars, readStarted: avatarsReadStarted, install: installAvatars } = useCachedAvatarMap(() => pageCache?.avatars ?? {});
  // a load of this visit has installed the map: from then on it is what the cache holds
  const [avatarsChecked, setAvatarsChecked] = useState(false);
  const [withHistory, setWithHistory] = useState<WithHistory>(() => pageCache?.withHistory ?? {});
  const [loading, setLoading] = useState(true);
  const [dataVersion, setDataVersion] = useState(0);
  const history = useViewHistory(token);
  const { request: requestHistories, refresh: refreshHistories } = history;
  const [snapshots] = useState(() => new SnapshotPass());

  const queryClient = useQueryClient();
  const mounted = useRef(true);
  const loadSeq = useRef(0);
  const latest = useRef({ categories, channelsByCategory, withHistory, token });
  latest.current = { categories, channelsByCategory, withHistory, token };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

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
  const load = useCallback(async (): Promise<SnapshotSource | null> => {
    const seq = ++loadSeq.current;
    const stale = () => !mounted.current || seq !== loadSeq.current;
    setLoading(true);
    try {
      const reads = firstReads.current ?? startReads();
      firstReads.current = null;
      const [, cats, grouped, read, withStats] = await reads;
      if (stale()) return null;
      const byCategory: ChannelsByCategory = {};
      const has: WithHistory = {};
      for (const category of cats) {
        byCategory[category.id] = grouped[category.id] ?? [];
        has[category.id] = byCategory[category.id].filter((c) => withStats.has(c.id)).map((c) => c.id);
      }
      setCategories(cats);
      setChannelsByCategory(byCategory);
      const cached = installAvatars(read);
      setAvatarsChecked(true);
      setWithHistory(has);
      pageCache = { categories: cats, avatars: cached, withHistory: has };
      // the view history's flags go up with the loaded page, not in a render of their own; the first
      // lookup goes out at once, so its answer is on its way while the loaded page is drawn
      requestHistories(historyWalk(cats, byCategory));
      setLoading(false);
      return { categories: cats, channelsByCategory: byCategory, withHistory: has };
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

  // View history: each channel of the catalogue once per visit (and again on refresh); channels that
  // join the catalogue meanwhile join the lookups.
  useEffect(() => {
    if (!loading) requestHistories(historyWalk(categories, channelsByCategory));
  }, [loading, token, categories, channelsByCategory, requestHistories]);

  /**
   * Starts the snapshot pass over the given (else the shown) catalogue, or joins the one running;
   * resolves with the channels it took a snapshot of, and those whose snapshot failed.
   */
  const runSnapshotPass = useCallback(
    (source?: SnapshotSource) =>
      snapshots.run(source ?? latest.current, latest.current.token, (channelId, categoryIds) => {
        if (!mounted.current) return;
        setWithHistory((current) => {
          const next = { ...current };
          for (const id of categoryIds) {
            const list = next[id] ?? [];
            if (!list.includes(channelId)) next[id] = [...list, channelId];
          }
          return next;
        });
      }),
    [snapshots],
  );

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
    snapshots.forget();
    const { reloaded, lookups } = await refreshHistories(load);
    const taken = await runSnapshotPass(reloaded ?? undefined);
    const looked = await lookups;
    const channels = new Set([...looked.channels, ...taken.tried]);
    const failed = new Set([...looked.failed, ...taken.failed]);
    return { channels: channels.size, failed: failed.size };
  }, [snapshots, refreshHistories, load, runSnapshotPass]);

  // the failures of the channels in the catalogue (a removed channel's is no longer said)
  const { failures } = history;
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
    viewHistory: history.viewHistory,
    loading,
    historySyncing: history.historySyncing,
    historyPending: history.historyPending,
    lookupFailures,
    reload,
    refreshStats,
  };
}
export type ResearchData = ReturnType<typeof useResearchData>;
