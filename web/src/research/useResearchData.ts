import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  CHANNEL_DATA_CHANGED,
  deleteOrphanedChannels,
  getCategories,
  getChannelsByCategory,
  getChannelsOfAllCategories,
  getViewStatsAllTime,
  recordChannelStats,
  queryKeys,
  useCategories,
  type CategorySummary,
  type ChannelDataChangedDetail,
  type ViewStatsEntry,
} from "../data";
import { whenIdle } from "../shell/idle";
import type { ChannelsByCategory, History } from "./researchStats";
import { backfillMissingAvatars, getCategorisedChannelAvatars, getChannelIdsWithStats } from "../data/avatars";
import { useCachedAvatarMap } from "../data/useCachedAvatarMap";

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

export function dropResearchPageCache(): void {
  pageCache = null;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
/** Whether the visit's view history pass, not started yet, has something to fetch. */
const historyPassDue = (started: boolean, cats: CategorySummary[], byCategory: ChannelsByCategory, token: string) =>
  !started && !!token && cats.some((c) => (byCategory[c.id]?.length ?? 0) > 0);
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
  const [viewHistory, setViewHistory] = useState<History>({});
  const [loading, setLoading] = useState(true);
  const [historySyncing, setHistorySyncing] = useState(false);
  const [dataVersion, setDataVersion] = useState(0);

  const queryClient = useQueryClient();
  const mounted = useRef(true);
  const loadSeq = useRef(0);
  const historyFetched = useRef(false);
  const snapshotted = useRef(new Set<string>());
  const snapshotPass = useRef<Promise<void> | null>(null);
  const latest = useRef({ categories, channelsByCategory, withHistory, token });
  latest.current = { categories, channelsByCategory, withHistory, token };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  type Loaded = { categories: CategorySummary[]; channelsByCategory: ChannelsByCategory; withHistory: WithHistory };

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
      // the view history pass's flag goes up with the loaded page, not in a render of its own
      if (historyPassDue(historyFetched.current, cats, byCategory, latest.current.token)) setHistorySyncing(true);
      setLoading(false);
      return { categories: cats, channelsByCategory: byCategory, withHistory: history };
    } catch (err) {
      console.error("[Research] Failed to initialize page data:", err);
      if (!stale()) setLoading(false);
      return null;
    }
  }, [startReads, installAvatars]);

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

  // View history: once per visit, from when the loaded page is idle, one channel at a time, installed whole at the end.
  useEffect(() => {
    if (loading || !historyPassDue(historyFetched.current, categories, channelsByCategory, token)) return;
    historyFetched.current = true;
    setHistorySyncing(true);
    const lists = categories.map((c) => channelsByCategory[c.id] ?? []);
    const pass = async () => {
      const collected: History = {};
      for (const list of lists) {
        for (const channel of list) {
          if (!channel.custom_url) continue;
          const name = channel.custom_url.replace("@", "");
          try {
            const entries: ViewStatsEntry[] = await getViewStatsAllTime(name, token);
            if (entries.length > 0) collected[channel.id] = entries;
          } catch (err) {
            console.error(`[ViewStats] Failed to fetch for ${name}:`, err);
          }
          await sleep(VIEW_HISTORY_PAUSE_MS);
        }
      }
      if (!mounted.current) return;
      setViewHistory(collected);
      setHistorySyncing(false);
    };
    whenIdle(() => void pass(), BACKGROUND_START_MS);
  }, [loading, token, categories, channelsByCategory]);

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

  /** Forgets this visit's snapshots, reloads, and resolves once the reload and its snapshot pass are done. */
  const refreshStats = useCallback(async () => {
    snapshotted.current.clear();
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
    reload,
    refreshStats,
  };
}
