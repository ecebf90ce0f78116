import { useQueryClient } from "@tanstack/react-query";
import { Archive, ChevronLeft, ChevronRight, FileText, FolderOpen, Braces, Search, Trash2 } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useNavigate } from "react-router-dom";
import {
  categoriesWithScriptsQuery,
  deleteAllScriptsInCategory,
  getChannelsByCategory,
  getProfileCountForCategory,
  invalidateKeys,
  queryKeys,
  useArchiveCategory,
  useCategoriesWithScripts,
  useCategoriesWithUnrewrittenScripts,
  useDeleteCategory,
  useScrapedTabStats,
  type ActivityRow,
  type CategoryScriptStats,
  type CategorySummary,
  type ChannelRow,
} from "../data";
import { getAllChannelStats } from "../data/avatars";
import { takeAnsweredEarlyRead, takeEarlyRead } from "../data/earlyReads";
import {
  readCategoryChannels,
  readStatistics,
  SCRAPED_CHANNELS_READ,
  SCRAPED_STATISTICS_READ,
  SCRAPED_VIEW_HISTORY_READ,
  type ChannelsRead,
  type StatisticsRead,
  type ViewHistoryRead,
} from "../data/scrapedTabReads";
import { useCachedAvatarMap } from "../data/useCachedAvatarMap";
import { useAuth } from "../shell/auth/AuthProvider";
import { useToast } from "../shell/toast/ToastProvider";
import { ConfirmModal } from "../shell/widgets/ConfirmModal";
import { ContextMenu, type ContextMenuItem } from "../shell/widgets/ContextMenu";
import { announceContextMenu, useCloseOnOtherMenu } from "../shell/widgets/contextMenuBus";
import { categoryColor } from "../shell/widgets/categoryColors";
import { CategoryCard } from "./CategoryCard";
import { CategoryView } from "./CategoryView";
import { ChannelPickerModal } from "./ChannelPickerModal";
import type { ScrapedScriptRef } from "./handover";
import { JsonProfilesPanel, type ProfilesTarget } from "./JsonProfilesPanel";
import { averageDailyGain, formatTimeAgo, topChannelsByGain, type SortKey } from "./scriptText";
import { Pipeline, RecentActivity } from "./SidePanels";
import { fewSamplesWarning, loadProfileSamples, storeStyleProfile } from "./styleProfile";

export const CATEGORIES_PER_PAGE = 8;
const NO_CHANNELS: ChannelRow[] = [];
export const STATS_INTERVAL_MS = 2000;
const MENU_ID = "scripts-category-menu";

const SCRIPT_KEYS = [
  queryKeys.categoriesWithScripts,
  queryKeys.scriptsByCategoryAll,
  queryKeys.pipelineStats,
  queryKeys.scrapedTabStats,
  queryKeys.recentActivityAll,
  queryKeys.categoriesWithUnrewrittenScripts,
  queryKeys.scriptJobs,
  queryKeys.categoryScriptStatsAll,
];

/** The sentence the Research page's confirmation also carries: what happens to the channels. */
const CHANNELS_NOTE =
  "Channels filed only under this category are deleted with it; channels also filed under another category are kept.";

type Confirm =
  | { kind: "archive"; category: CategorySummary }
  | { kind: "deleteScripts"; category: CategorySummary }
  | { kind: "deleteCategory"; category: CategorySummary };

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** A read of every live category narrowed to the listed ones, as a read of those alone answers. */
export function listedStatistics([stats, counts]: StatisticsRead, list: number[]): StatisticsRead {
  const zero = (): CategoryScriptStats => ({ script_count: 0, last_scraped: null, channels: [] });
  const listedStats: Record<number, CategoryScriptStats> = {};
  const listedCounts: Record<number, number> = {};
  for (const id of list) {
    if (stats) listedStats[id] = stats[id] ?? zero();
    if (counts?.[id]) listedCounts[id] = counts[id];
  }
  return [stats && listedStats, counts && listedCounts];
}

const listOf = (ids: string) => (ids ? ids.split(",").map(Number) : []);

/**
 * Statistics and profile counts of every listed category: read at once and every two seconds
 * while the tab is open, a few statements per round whatever the number of categories; a round
 * still running when the next is due lets that one pass. The first round starts while the
 * categories are still being read (`pending`), over every live category, in the commit that shows
 * the tab: ahead of the side panels' reads, which start after it. A visit that waited for the page's
 * code started that first read beside the download; the tab takes it instead of reading again, and
 * when it has already answered, draws its figures in the tab's first render.
 */
function useCategoryPolling(categories: CategorySummary[], pending: boolean) {
  const ids = categories.map((c) => c.id).join(",");
  const [first] = useState(() => {
    const answer = pending ? null : takeAnsweredEarlyRead<StatisticsRead>(SCRAPED_STATISTICS_READ);
    return answer && { read: answer.value, listed: listedStatistics(answer.value, listOf(ids)) };
  });
  const [stats, setStats] = useState<Record<number, CategoryScriptStats>>(first?.listed[0] ?? {});
  const [profileCounts, setProfileCounts] = useState<Record<number, number>>(first?.listed[1] ?? {});
  const [answered, setAnswered] = useState(first !== null);
  // the first round's answer (already drawn when it came with the first render)
  const early = useRef<Promise<StatisticsRead> | null>(first && Promise.resolve(first.read));

  useLayoutEffect(() => {
    if (pending) early.current ??= takeEarlyRead<StatisticsRead>(SCRAPED_STATISTICS_READ) ?? readStatistics("live");
  }, [pending]);

  useEffect(() => {
    if (pending) return;
    const first = early.current ?? takeEarlyRead<StatisticsRead>(SCRAPED_STATISTICS_READ);
    early.current = null;
    if (!ids) return;
    const list = listOf(ids);
    let firstRead = first && first.then((read) => listedStatistics(read, list));
    let running = false;
    let stopped = false;
    const round = async () => {
      if (running) return;
      running = true;
      const read = firstRead ?? readStatistics(list);
      firstRead = null;
      const [nextStats, nextCounts] = await read;
      running = false;
      if (stopped) return;
      setAnswered(true);
      if (nextStats) setStats((old) => (sameJson(old, nextStats) ? old : nextStats));
      if (nextCounts) setProfileCounts((old) => (sameJson(old, nextCounts) ? old : nextCounts));
    };
    void round();
    const timer = setInterval(() => void round(), STATS_INTERVAL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [ids, pending]);

  return { stats, profileCounts, setProfileCounts, answered };
}

/**
 * Channels of each category and their cached avatars, read together: the first read starts while
 * the categories are still being read (`pending`, in the commit that shows the tab, or beside the
 * page's download), later ones when the listed categories change. A read made beside the download
 * that has already answered is drawn in the tab's first render.
 */
function useCategoryChannels(categories: CategorySummary[], pending: boolean) {
  const ids = categories.map((c) => c.id).join(",");
  const [first] = useState(() => (pending ? null : (takeAnsweredEarlyRead<ChannelsRead>(SCRAPED_CHANNELS_READ)?.value ?? null)));
  const [channels, setChannels] = useState<Record<number, ChannelRow[]>>(() => (first ? listedChannels(first[0], ids) : {}));
  // keeps up with the pictures stored while the tab is shown, so a card mounted later shows them
  const { avatars, readStarted, install } = useCachedAvatarMap(() => first?.[1] ?? {});
  const [avatarsLoaded, setAvatarsLoaded] = useState(first !== null);
  // the cache's pictures of every listed channel are known, so an avatar need not look its own up
  const [avatarsChecked, setAvatarsChecked] = useState(first !== null && first[1] !== null);
  const early = useRef<Promise<ChannelsRead> | null>(null);
  // the categories whose channels the first render drew
  const drawnFor = useRef<string | null>(first && ids);

  const startRead = useCallback(() => {
    readStarted();
    return takeEarlyRead<ChannelsRead>(SCRAPED_CHANNELS_READ) ?? readCategoryChannels();
  }, [readStarted]);

  useLayoutEffect(() => {
    if (pending) early.current ??= startRead();
  }, [pending, startRead]);

  useEffect(() => {
    if (pending || drawnFor.current === ids) return;
    drawnFor.current = null;
    let cancelled = false;
    const read = early.current ?? startRead();
    early.current = null;
    setAvatarsLoaded(false);
    void read.then(([grouped, found]) => {
      if (cancelled) return;
      setChannels(listedChannels(grouped, ids));
      if (found) install(found);
      setAvatarsChecked(found !== null);
      setAvatarsLoaded(true);
    });
    return () => {
      cancelled = true;
    };
  }, [ids, pending, startRead, install]);

  return { channels, avatars, avatarsLoaded, avatarsChecked };
}

function listedChannels(grouped: Record<number, ChannelRow[]>, ids: string): Record<number, ChannelRow[]> {
  const listed: Record<number, ChannelRow[]> = {};
  for (const id of listOf(ids)) listed[id] = grouped[id] ?? [];
  return listed;
}

/**
 * Average daily view gain per channel, read once when the tab opens (in the commit that shows it, or
 * beside the page's download: drawn in the first render when that read has already answered).
 */
function useViewGains() {
  const [first] = useState(() => takeAnsweredEarlyRead<ViewHistoryRead>(SCRAPED_VIEW_HISTORY_READ));
  const [gains, setGains] = useState<Record<string, number> | null>(() => first && gainsOf(first.value));
  useLayoutEffect(() => {
    if (first) return;
    let cancelled = false;
    (takeEarlyRead<ViewHistoryRead>(SCRAPED_VIEW_HISTORY_READ) ?? getAllChannelStats())
      .then((history) => {
        if (!cancelled) setGains(gainsOf(history));
      })
      .catch((err: unknown) => {
        console.error("Failed to load channel stats:", err);
        if (!cancelled) setGains({});
      });
    return () => {
      cancelled = true;
    };
  }, [first]);
  return gains;
}

function gainsOf(history: ViewHistoryRead): Record<string, number> {
  const gains: Record<string, number> = {};
  for (const [id, rows] of Object.entries(history)) {
    const gain = averageDailyGain(rows);
    if (gain !== null) gains[id] = gain;
  }
  return gains;
}

function StatsBar() {
  const stats = useScrapedTabStats().data;
  const top = stats?.mostActiveCategory;
  return (
    <div className="stats-bar">
      <div className="stats-box">
        <span className="qs-muted qs-small">Total Scripts</span>
        <strong>{stats?.totalScripts ?? 0}</strong>
      </div>
      <div className="stats-box">
        <span className="qs-muted qs-small">Categories</span>
        <strong>{stats?.totalCategories ?? 0}</strong>
      </div>
      <div className="stats-box">
        <span className="qs-muted qs-small">Most Active</span>
        <strong className="stats-box__category">
          {top ? (
            <>
              <span className="qs-dot" style={{ background: top.color || "var(--accent)" }} />
              {top.name}
            </>
          ) : (
            "—"
          )}
        </strong>
      </div>
      <div className="stats-box">
        <span className="qs-muted qs-small">Last Scraped</span>
        <strong>{stats?.lastScrapedAt ? formatTimeAgo(stats.lastScrapedAt) : "—"}</strong>
      </div>
    </div>
  );
}

/**
 * The library grouped by category, with statistics, recent activity and the pipeline. Kept from
 * the page's renders (its job lists arriving) while its own props are unchanged.
 */
export const ScrapedTab = memo(function ScrapedTab({
  onOpenRewrite,
}: {
  onOpenRewrite: (text: string, categoryId: number | null, script?: ScrapedScriptRef) => void;
}) {
  const navigate = useNavigate();
  const client = useQueryClient();
  const { showToast } = useToast();
  const { session } = useAuth();
  const token = session?.access_token ?? "";
  const categoriesQuery = useCategoriesWithScripts();
  // The cards' reads go out in the commit, before the statistics bar's and side panels' reads
  // (those start in the effects after the commit): the one database connection answers in order.
  useLayoutEffect(() => {
    void client.prefetchQuery(categoriesWithScriptsQuery);
  }, [client]);
  const unrewritten = useCategoriesWithUnrewrittenScripts();
  const archiveCategory = useArchiveCategory();
  const deleteCategory = useDeleteCategory();
  const categories = useMemo(() => categoriesQuery.data ?? [], [categoriesQuery.data]);

  const [open, setOpen] = useState<CategorySummary | null>(null);
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<SortKey>("date");
  const [waitingFilter, setWaitingFilter] = useState(false);
  const [page, setPage] = useState(0);
  const [menu, setMenu] = useState<{ x: number; y: number; category: CategorySummary } | null>(null);
  const [confirm, setConfirm] = useState<Confirm | null>(null);
  const [busy, setBusy] = useState(false);
  const [picker, setPicker] = useState<{ category: CategorySummary; channels: ChannelRow[] } | null>(null);
  const [profiles, setProfiles] = useState<ProfilesTarget | null>(null);

  const { stats, profileCounts, setProfileCounts, answered } = useCategoryPolling(categories, categoriesQuery.isPending);
  const { channels, avatars, avatarsLoaded, avatarsChecked } = useCategoryChannels(categories, categoriesQuery.isPending);
  const gains = useViewGains();
  // The first cards wait for the reads made beside the categories (counts, channels, pictures, view
  // gains), which answer in the same moment: one render of whole cards instead of two.
  const avatarsPending = !avatarsLoaded || gains === null;
  const cardsHeld = useRef(true);
  if (answered && !avatarsPending) cardsHeld.current = false;
  const tokenRef = useRef(token);
  tokenRef.current = token;

  const closeMenu = useCallback(() => setMenu(null), []);
  useCloseOnOtherMenu(!!menu, MENU_ID, closeMenu);

  const filtered = useMemo(() => {
    const needle = search.trim().toLowerCase();
    const waiting = new Set(unrewritten.data ?? []);
    return categories.filter(
      (c) => (!needle || c.name.toLowerCase().includes(needle)) && (!waitingFilter || waiting.has(c.id)),
    );
  }, [categories, search, waitingFilter, unrewritten.data]);
  const pages = Math.max(1, Math.ceil(filtered.length / CATEGORIES_PER_PAGE));
  const shownPage = Math.min(page, pages - 1);
  const pageCategories = filtered.slice(shownPage * CATEGORIES_PER_PAGE, (shownPage + 1) * CATEGORIES_PER_PAGE);
  // kept between renders, so a card whose channels and gains are unchanged is not drawn again
  const topChannels = useMemo(() => {
    const top: Record<number, ChannelRow[]> = {};
    for (const [id, list] of Object.entries(channels)) top[Number(id)] = topChannelsByGain(list, gains ?? {});
    return top;
  }, [channels, gains]);

  const openCategory = useCallback((category: CategorySummary) => {
    setSearch("");
    setOpen(category);
  }, []);
  const closeCategory = useCallback(() => {
    setSearch("");
    setOpen(null);
  }, []);
  const openProfiles = useCallback(
    (category: CategorySummary) => setProfiles({ kind: "category", categoryId: category.id, categoryName: category.name }),
    [],
  );
  const openMenu = useCallback((category: CategorySummary, e: MouseEvent) => {
    announceContextMenu(MENU_ID);
    setMenu({ x: e.clientX, y: e.clientY, category });
  }, []);

  const searchChanged = (text: string) => {
    setSearch(text);
    setPage(0);
  };

  const refreshProfileCount = async (categoryId: number) => {
    const n = await getProfileCountForCategory(categoryId);
    setProfileCounts((old) => {
      const next = { ...old };
      if (n > 0) next[categoryId] = n;
      else delete next[categoryId];
      return next;
    });
  };

  const createProfile = async (category: CategorySummary) => {
    if (!tokenRef.current) {
      showToast("Please sign in to use this feature", "error");
      return;
    }
    try {
      const list = await getChannelsByCategory(category.id);
      if (list.length === 0) {
        showToast("No channels found in this category", "error");
        return;
      }
      setPicker({ category, channels: list });
    } catch (err) {
      console.error("Failed to load channels:", err);
      showToast("Failed to load channels", "error");
    }
  };

  // Runs in the background; several channels may be profiled at once.
  const profileChannel = async (category: CategorySummary, channel: ChannelRow) => {
    setPicker(null);
    showToast(`Creating JSON profile for ${channel.name}...`, "info");
    try {
      const samples = await loadProfileSamples(channel.id);
      if (samples.length === 0) {
        showToast(`No scripts scraped for ${channel.name} yet. Scrape some scripts first.`, "error");
        return;
      }
      if (samples.length < 5) showToast(fewSamplesWarning(channel.name, samples.length), "warning");
      await storeStyleProfile({ token: tokenRef.current, channel, samples, categoryId: category.id, regenerated: false });
      await invalidateKeys(client, [queryKeys.recentActivityAll, queryKeys.categoriesWithScripts, queryKeys.channelsWithProfilesAll]);
      await refreshProfileCount(category.id);
      showToast(`JSON profile created for ${channel.name}`, "success");
    } catch (err) {
      console.error("Failed to create JSON profile:", err);
      showToast("Failed to create JSON profile", "error");
    }
  };

  const profileDeleted = useCallback(
    (_channelId: string, categoryId: number | null) => {
      if (categoryId !== null) {
        setProfileCounts((old) => {
          const next = { ...old };
          if ((next[categoryId] ?? 0) <= 1) delete next[categoryId];
          else next[categoryId] -= 1;
          return next;
        });
      }
      void invalidateKeys(client, [queryKeys.recentActivityAll]);
    },
    [client, setProfileCounts],
  );

  const openActivity = useCallback(
    (row: ActivityRow) => {
      const listed = categories.find((c) => c.id === row.category_id);
      switch (row.activity_type) {
        case "scrape":
          if (listed) openCategory(listed);
          break;
        case "rewrite":
          if (row.category_id) onOpenRewrite("", row.category_id);
          break;
        case "voicelab":
          navigate("/voicelab");
          break;
        case "vault":
          navigate("/vault");
          break;
        case "json_profile":
          if (row.reference_type === "channel" && row.reference_id) {
            setProfiles({
              kind: "channel",
              channelId: String(row.reference_id),
              categoryId: row.category_id,
              categoryName: listed?.name ?? "Unknown",
            });
          }
          break;
      }
    },
    [categories, openCategory, onOpenRewrite, navigate],
  );

  const runConfirm = async () => {
    if (!confirm) return;
    const { category } = confirm;
    if (confirm.kind === "archive") {
      setConfirm(null);
      try {
        await archiveCategory.mutateAsync(category.id);
        showToast("Category archived", "success");
      } catch (err) {
        console.error("Failed to archive category:", err);
        showToast("Failed to archive category", "error");
      }
      return;
    }
    setBusy(true);
    try {
      if (confirm.kind === "deleteScripts") {
        const n = await deleteAllScriptsInCategory(category.id);
        await invalidateKeys(client, SCRIPT_KEYS);
        showToast(`Deleted ${n} scripts`, "success");
      } else {
        // the scripts first, so that none is left behind without a category
        await deleteAllScriptsInCategory(category.id);
        await deleteCategory.mutateAsync(category.id);
        await invalidateKeys(client, SCRIPT_KEYS);
        showToast("Category deleted", "success");
      }
    } catch (err) {
      const deleting = confirm.kind === "deleteScripts";
      console.error(deleting ? "Failed to delete scripts:" : "Failed to delete category:", err);
      showToast(deleting ? "Failed to delete scripts" : "Failed to delete category", "error");
    } finally {
      setBusy(false);
      setConfirm(null);
    }
  };

  const confirmText = (c: Confirm) => {
    switch (c.kind) {
      case "archive":
        return {
          title: "Archive Category",
          message: `Archive "${c.category.name}" and all its scripts?`,
          confirmText: "Archive",
          variant: "warning" as const,
        };
      case "deleteScripts":
        return {
          title: "Delete All Scripts",
          message: `Permanently delete ALL scripts in "${c.category.name}"? This cannot be undone.`,
          confirmText: "Delete All",
          variant: "danger" as const,
        };
      case "deleteCategory":
        return {
          title: "Delete Category",
          message: `Permanently delete "${c.category.name}" and all its scripts? This cannot be undone. ${CHANNELS_NOTE}`,
          confirmText: "Delete",
          variant: "danger" as const,
        };
    }
  };

  const menuItems = (category: CategorySummary): ContextMenuItem[] => [
    { label: "Open Category", icon: <FolderOpen size={14} />, onClick: () => openCategory(category) },
    { label: "Create JSON Profile", icon: <Braces size={14} />, onClick: () => void createProfile(category) },
    { label: "Archive Category", icon: <Archive size={14} />, onClick: () => setConfirm({ kind: "archive", category }) },
    {
      label: "Delete All Scripts",
      icon: <Trash2 size={14} />,
      variant: "danger",
      divider: true,
      onClick: () => setConfirm({ kind: "deleteScripts", category }),
    },
    { label: "Delete Category", icon: <Trash2 size={14} />, variant: "danger", onClick: () => setConfirm({ kind: "deleteCategory", category }) },
  ];

  const overlays = (
    <>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menuItems(menu.category)} onClose={closeMenu} />}
      {confirm && (
        <ConfirmModal
          isOpen
          onClose={() => setConfirm(null)}
          onConfirm={() => void runConfirm()}
          isLoading={busy}
          {...confirmText(confirm)}
        />
      )}
      {picker && (
        <ChannelPickerModal
          channels={picker.channels}
          onClose={() => setPicker(null)}
          onPick={(channel) => void profileChannel(picker.category, channel)}
        />
      )}
      {profiles && <JsonProfilesPanel target={profiles} onClose={() => setProfiles(null)} onDeleted={profileDeleted} />}
    </>
  );

  if (open) {
    return (
      <>
        <CategoryView
          category={open}
          search={search}
          onSearch={setSearch}
          sort={sort}
          onSort={setSort}
          onBack={closeCategory}
          onSendToRewrite={onOpenRewrite}
        />
        {overlays}
      </>
    );
  }

  return (
    <div className="scraped-tab">
      <StatsBar />
      <div className="scraped-tab__columns">
        <div className="scraped-tab__main">
          <label className="qs-search">
            <Search size={15} />
            <input className="input" placeholder="Search categories..." value={search} onChange={(e) => searchChanged(e.target.value)} />
          </label>
          {categoriesQuery.isPending ? null : categories.length === 0 ? (
            <div className="scripts-empty">
              <FileText size={32} />
              <h3>No scripts yet</h3>
              <p>Save channels to categories in Research, then use Script Scraper</p>
            </div>
          ) : filtered.length === 0 ? (
            <div className="scripts-empty">
              <p>No categories match "{search}"</p>
            </div>
          ) : cardsHeld.current ? null : (
            <>
              <div className="category-grid">
                {pageCategories.map((category, i) => {
                  const list = channels[category.id];
                  return (
                    <CategoryCard
                      key={category.id}
                      category={category}
                      color={categoryColor(category.color, i)}
                      channels={list}
                      topChannels={topChannels[category.id] ?? NO_CHANNELS}
                      avatars={avatars}
                      avatarsChecked={avatarsChecked}
                      avatarsPending={avatarsPending}
                      stats={stats[category.id]}
                      profileCount={profileCounts[category.id] ?? 0}
                      onOpen={openCategory}
                      onOpenProfiles={openProfiles}
                      onMenu={openMenu}
                    />
                  );
                })}
              </div>
              {pages > 1 && (
                <div className="pager">
                  <button className="qs-icon-button" aria-label="Previous page" disabled={shownPage === 0} onClick={() => setPage(shownPage - 1)}>
                    <ChevronLeft size={16} />
                  </button>
                  <span>
                    {shownPage + 1} / {pages}
                  </span>
                  <button
                    className="qs-icon-button"
                    aria-label="Next page"
                    disabled={shownPage >= pages - 1}
                    onClick={() => setPage(shownPage + 1)}
                  >
                    <ChevronRight size={16} />
                  </button>
                </div>
              )}
            </>
          )}
        </div>
        <aside className="scraped-tab__side">
          <RecentActivity onOpen={openActivity} />
          <Pipeline
            waitingFilter={waitingFilter}
            onToggleWaiting={() => {
              setWaitingFilter(!waitingFilter);
              setPage(0);
            }}
          />
        </aside>
      </div>
      {overlays}
    </div>
  );
});
