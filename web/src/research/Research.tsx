import { Archive, CloudOff } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type MouseEvent } from "react";
import { useNavigate } from "react-router-dom";
import {
  getChannelById,
  getChannelByHandle,
  getChannelInfoYtdlp,
  getSavedChannels,
  getScrapedVideoIdsByChannel,
  getTopShortsByViews,
  useAddChannelToCategory,
  useArchiveCategory,
  useArchiveChannel,
  useArchivedCategories,
  useArchivedChannels,
  useCreateCategory,
  useDeleteCategory,
  useDeleteChannel,
  useRenameCategory,
  useSaveChannel,
  useUnarchiveCategory,
  useUnarchiveChannel,
  useUpdateCategoryColor,
  type CategorySummary,
  type ChannelRow,
} from "../data";
import { useAuth } from "../shell/auth/AuthProvider";
import { PageTransition } from "../shell/PageTransition";
import { useScrapeProgress } from "../shell/progress/ScrapeProgressProvider";
import { useToast } from "../shell/toast/ToastProvider";
import { CategoryModal } from "../shell/widgets/CategoryModal";
import { ConfirmModal } from "../shell/widgets/ConfirmModal";
import { ContextMenu, type ContextMenuItem } from "../shell/widgets/ContextMenu";
import { CONTEXT_MENU_OPENING, announceContextMenu } from "../shell/widgets/contextMenuBus";
import { categoryColor } from "../shell/widgets/categoryColors";
import { addChannel } from "./addChannel";
import { AvatarsChecked } from "./avatarsChecked";
import { ArchiveView } from "./ArchiveView";
import { CategoryDetail } from "./CategoryDetail";
import { ColourDialog, RenameCategoryDialog } from "./CategoryDialogs";
import { ChannelSearch } from "./ChannelSearch";
import { ChannelsPanel, type ChartMode } from "./ChannelsPanel";
import { channelExport, saveChannelExport } from "./exportChannel";
import { lookupNoticeText, refreshToast } from "./lookupNotice";
import { MyChannelsDashboard } from "./mychannels/MyChannelsDashboard";
import { CategoryChart, ChannelChart } from "./PerformanceChart";
import { GrowingCategoriesPanel, GrowingChannelsPanel, TopCategoriesPanel, TopChannelsPanel } from "./RankedPanels";
import {
  categoryChartSeries,
  categoryStats,
  channelChartSeries,
  channelLineColors,
  chartedChannels,
  fastestGrowingCategories,
  fastestGrowingChannels,
  firstCategoryOf,
  RANGES,
  topCategories,
  topChannels,
  trackedChannels,
  UNCATEGORIZED,
  type GrowthMetric,
  type Range,
} from "./researchStats";
import { useResearchData } from "./useResearchData";
import "../shell/widgets/common.css";
import "./research.css";
import { errorText } from "../platform";

const MENU_ID = "research-context-menu";
const MAX_TOP_SHORTS = 1000;

type MenuState =
  | { kind: "channel"; x: number; y: number; channel: ChannelRow }
  | { kind: "category"; x: number; y: number; category: CategorySummary }
  | { kind: "archivedChannel"; x: number; y: number; channel: ChannelRow }
  | { kind: "archivedCategory"; x: number; y: number; category: CategorySummary };

type ConfirmState =
  | { kind: "removeChannel"; channel: ChannelRow }
  | { kind: "deleteCategory"; category: CategorySummary }
  | { kind: "deletePermanently"; channel?: ChannelRow; category?: CategorySummary };

const toggled = (set: Set<number>, id: number) => {
  const next = new Set(set);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
};

export function deleteCategoryMessage(name: string | undefined): string {
  const named = name ? `"${name}"` : "this category";
  return `Are you sure you want to delete ${named}? Channels filed only under this category are deleted with it; channels also filed under another category are kept.`;
}

export default function Research() {
  const navigate = useNavigate();
  const { session } = useAuth();
  const token = session?.access_token ?? "";
  const { showToast } = useToast();
  const { progress, startBackgroundScrape } = useScrapeProgress();
  const data = useResearchData(token);
  const { categories, channelsByCategory, avatars, avatarsChecked, viewHistory, loading, historySyncing, historyPending, lookupFailures } = data;

  const [side, setSide] = useState<"competitors" | "my-channels">("competitors");
  const [archiveOpen, setArchiveOpen] = useState(false);
  const [openCategoryId, setOpenCategoryId] = useState<number | null>(null);
  const [chartMode, setChartMode] = useState<ChartMode>("channels");
  const [range, setRange] = useState<Range>("28D");
  const [chartFilter, setChartFilter] = useState<number | null>(null);
  const [metric, setMetric] = useState<GrowthMetric>("views");
  const [page, setPage] = useState(0);
  const [hiddenFromGraph, setHiddenFromGraph] = useState<Set<number>>(new Set());
  const [hiddenFromChannelView, setHiddenFromChannelView] = useState<Set<number>>(new Set());
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [confirm, setConfirm] = useState<ConfirmState | null>(null);
  const [confirmBusy, setConfirmBusy] = useState(false);
  const [addOpen, setAddOpen] = useState(false);
  const [renaming, setRenaming] = useState<CategorySummary | null>(null);
  const [colouring, setColouring] = useState<CategorySummary | null>(null);
  const [refreshing, setRefreshing] = useState(false);

  const saveChannel = useSaveChannel();
  const createCategory = useCreateCategory();
  const addToCategory = useAddChannelToCategory();
  const renameCategory = useRenameCategory();
  const updateColor = useUpdateCategoryColor();
  const archiveChannel = useArchiveChannel();
  const unarchiveChannel = useUnarchiveChannel();
  const archiveCategory = useArchiveCategory();
  const unarchiveCategory = useUnarchiveCategory();
  const deleteChannel = useDeleteChannel();
  const deleteCategory = useDeleteCategory();
  const archivedChannels = useArchivedChannels();
  const archivedCategories = useArchivedCategories();

  useEffect(() => {
    const onOpening = (e: Event) => {
      if ((e as CustomEvent<{ menuId?: string }>).detail?.menuId !== MENU_ID) setMenu(null);
    };
    window.addEventListener(CONTEXT_MENU_OPENING, onOpening);
    return () => window.removeEventListener(CONTEXT_MENU_OPENING, onOpening);
  }, []);

  const openMenu = (e: MouseEvent, state: Omit<MenuState, "x" | "y"> & Record<string, unknown>) => {
    e.preventDefault();
    e.stopPropagation();
    announceContextMenu(MENU_ID);
    setMenu({ ...state, x: e.clientX, y: e.clientY } as MenuState);
  };

  const openChannel = useCallback((id: string) => navigate(`/channel/${id}`), [navigate]);

  // Statistics of the page, recomputed from the loaded catalogue and the view history.
  const stats = useMemo(() => categoryStats(categories, channelsByCategory, viewHistory, range), [categories, channelsByCategory, viewHistory, range]);
  const tracked = useMemo(() => trackedChannels(categories, channelsByCategory), [categories, channelsByCategory]);
  const charted = useMemo(
    () => chartedChannels(categories, channelsByCategory, viewHistory, { categoryId: chartFilter, hiddenFromChannelView }),
    [categories, channelsByCategory, viewHistory, chartFilter, hiddenFromChannelView],
  );
  const channelSeries = useMemo(() => channelChartSeries(charted, viewHistory, range), [charted, viewHistory, range]);
  const lineColors = useMemo(() => channelLineColors(charted, categories, channelsByCategory), [charted, categories, channelsByCategory]);
  const categorySeries = useMemo(
    () => (chartMode === "categories" ? categoryChartSeries(categories, channelsByCategory, viewHistory, range) : []),
    [chartMode, categories, channelsByCategory, viewHistory, range],
  );
  const top = useMemo(() => topChannels(tracked, viewHistory, range), [tracked, viewHistory, range]);
  const growing = useMemo(() => fastestGrowingChannels(tracked, viewHistory, range, metric), [tracked, viewHistory, range, metric]);
  const { days, growth } = RANGES[range];

  const firstCategoryName = (channelId: string) => firstCategoryOf(channelId, categories, channelsByCategory)?.category ?? null;
  const firstCategoryBadge = (channel: ChannelRow) => {
    const first = firstCategoryOf(channel.id, categories, channelsByCategory);
    return first ? { name: first.category.name, color: categoryColor(first.category.color, first.index) } : UNCATEGORIZED;
  };

  const onAddChannel = async (input: string, categoryId: number | null, newName: string | null) => {
    const outcome = await addChannel(
      {
        getChannelInfoYtdlp,
        findStoredChannel: async (id, handle) => (await getChannelById(id)) ?? (handle ? await getChannelByHandle(handle) : null),
        saveChannel: (channel) => saveChannel.mutateAsync(channel),
        createCategory: (category) => createCategory.mutateAsync(category),
        addChannelToCategory: (channelId, id) => addToCategory.mutateAsync({ channelId, categoryId: id }),
      },
      input,
      categoryId,
      newName,
      categories,
    );
    showToast(outcome.text, outcome.type);
    if (outcome.saved) data.reload();
  };

  const scrapeTop = async (channelId: string, n: number) => {
    const inCategory = openCategoryId !== null ? (channelsByCategory[openCategoryId] ?? []).find((c) => c.id === channelId) : undefined;
    const channel = inCategory ?? (await getSavedChannels().catch(() => [] as ChannelRow[])).find((c) => c.id === channelId);
    if (!channel) {
      showToast("Channel not found", "error");
      return;
    }
    if (progress) {
      showToast("A scrape is already in progress", "info");
      return;
    }
    try {
      const scraped = await getScrapedVideoIdsByChannel(channel.id);
      const count = Math.min(n + scraped.size, MAX_TOP_SHORTS);
      showToast(`Fetching top ${n} unscraped videos from ${channel.name}...`, "info");
      const shorts = await getTopShortsByViews(channel.id, count);
      const ids = shorts.map((s) => s.id).filter((id) => !scraped.has(id)).slice(0, n);
      if (ids.length === 0) {
        showToast(`All top videos from ${channel.name} have already been scraped`, "info");
        return;
      }
      startBackgroundScrape({ channelId: channel.id, channelName: channel.name, videoIds: ids });
    } catch (err) {
      console.error("[Research] Scrape Top failed:", err);
      showToast(`Failed to fetch videos from ${channel.name}`, "error");
    }
  };

  const exportChannel = async (channel: ChannelRow) => {
    try {
      if (await saveChannelExport(channelExport(channel, firstCategoryName(channel.id)?.name ?? null))) {
        showToast("Channel exported as JSON", "success");
      }
    } catch (err) {
      console.error("[Research] Export failed:", err);
      showToast(`Failed to export channel: ${errorText(err)}`, "error");
    }
  };

  const refreshStats = async () => {
    if (refreshing) return;
    setRefreshing(true);
    try {
      showToast("Refreshing channel stats...", "info");
      const { text, type } = refreshToast(await data.refreshStats());
      showToast(text, type);
    } catch {
      showToast("Failed to refresh stats", "error");
    } finally {
      setRefreshing(false);
    }
  };

  const toggleArchive = () => {
    if (archiveOpen) {
      data.reload();
    } else {
      void archivedChannels.refetch();
      void archivedCategories.refetch();
    }
    setArchiveOpen(!archiveOpen);
  };

  const menuItems = (state: MenuState): ContextMenuItem[] => {
    switch (state.kind) {
      case "channel": {
        const { channel } = state;
        const first = firstCategoryName(channel.id);
        const scrapeItem = (n: number, divider = false): ContextMenuItem => ({
          label: `Scrape Top ${n} Scripts`,
          onClick: () => void scrapeTop(channel.id, n),
          divider,
        });
        return [
          { label: "Open Channel", onClick: () => openChannel(channel.id) },
          { label: "Change Colour", disabled: !first, onClick: () => first && setColouring(first) },
          { label: "Export as JSON", divider: true, onClick: () => void exportChannel(channel) },
          scrapeItem(20),
          scrapeItem(50),
          scrapeItem(100, true),
          {
            label: "Archive",
            onClick: () =>
              archiveChannel.mutate(channel.id, {
                onSuccess: () => {
                  showToast(`Archived ${channel.name || "channel"}`, "success");
                  data.reload();
                },
                onError: () => showToast(`Failed to archive ${channel.name || "channel"}`, "error"),
              }),
          },
          { label: "Delete", variant: "danger", onClick: () => setConfirm({ kind: "removeChannel", channel }) },
        ];
      }
      case "category": {
        const { category } = state;
        return [
          { label: "Rename", onClick: () => setRenaming(category) },
          { label: "Change Colour", onClick: () => setColouring(category) },
          {
            label: hiddenFromGraph.has(category.id) ? "Show in Category Graph" : "Hide from Category Graph",
            onClick: () => setHiddenFromGraph((s) => toggled(s, category.id)),
          },
          {
            label: hiddenFromChannelView.has(category.id) ? "Show in Channel View" : "Hide from Channel View",
            onClick: () => setHiddenFromChannelView((s) => toggled(s, category.id)),
          },
          {
            label: "Archive",
            divider: true,
            onClick: () =>
              archiveCategory.mutate(category.id, {
                onSuccess: () => {
                  showToast(`Archived "${category.name}" and its channels`, "success");
                  data.reload();
                },
                onError: () => showToast(`Failed to archive "${category.name}"`, "error"),
              }),
          },
          { label: "Delete", variant: "danger", onClick: () => setConfirm({ kind: "deleteCategory", category }) },
        ];
      }
      case "archivedChannel": {
        const { channel } = state;
        return [
          {
            label: "Restore",
            onClick: () =>
              unarchiveChannel.mutate(channel.id, {
                onSuccess: () => {
                  showToast(`Restored ${channel.name || "channel"}`, "success");
                  void archivedChannels.refetch();
                },
                onError: () => showToast(`Failed to restore ${channel.name || "channel"}`, "error"),
              }),
          },
          { label: "Delete Permanently", variant: "danger", divider: true, onClick: () => setConfirm({ kind: "deletePermanently", channel }) },
        ];
      }
      case "archivedCategory": {
        const { category } = state;
        return [
          {
            label: "Restore",
            onClick: () =>
              unarchiveCategory.mutate(category.id, {
                onSuccess: () => {
                  showToast(`Restored category "${category.name ?? ""}"`, "success");
                  void archivedCategories.refetch();
                },
                onError: () => showToast(`Failed to restore category "${category.name ?? ""}"`, "error"),
              }),
          },
          { label: "Delete Permanently", variant: "danger", onClick: () => setConfirm({ kind: "deletePermanently", category }) },
        ];
      }
    }
  };

  const runConfirm = async () => {
    if (!confirm) return;
    setConfirmBusy(true);
    try {
      if (confirm.kind === "removeChannel") {
        const name = confirm.channel.name || "Channel";
        try {
          await deleteChannel.mutateAsync(confirm.channel.id);
          showToast(`Deleted ${name}`, "success");
        } catch {
          showToast(`Failed to delete ${name}`, "error");
        }
        data.reload();
      } else if (confirm.kind === "deleteCategory") {
        try {
          await deleteCategory.mutateAsync(confirm.category.id);
        } catch {
          showToast(`Failed to delete "${confirm.category.name}"`, "error");
        }
        if (openCategoryId === confirm.category.id) setOpenCategoryId(null);
        data.reload();
      } else if (confirm.channel) {
        try {
          await deleteChannel.mutateAsync(confirm.channel.id);
          showToast("Channel permanently deleted", "success");
        } catch {
          showToast(`Failed to delete ${confirm.channel.name || "Channel"}`, "error");
        }
        void archivedChannels.refetch();
      } else if (confirm.category) {
        try {
          await deleteCategory.mutateAsync(confirm.category.id);
          showToast("Category permanently deleted", "success");
        } catch {
          showToast(`Failed to delete "${confirm.category.name}"`, "error");
        }
        void archivedCategories.refetch();
      }
    } finally {
      setConfirmBusy(false);
      setConfirm(null);
    }
  };

  const confirmTexts = (state: ConfirmState) => {
    switch (state.kind) {
      case "removeChannel":
        return { title: "Remove Channel", message: "Are you sure you want to remove this channel?", confirmText: "Delete" };
      case "deleteCategory":
        return { title: "Delete Category", message: deleteCategoryMessage(state.category.name), confirmText: "Delete" };
      case "deletePermanently":
        return {
          title: "Delete Permanently",
          message: "This cannot be undone. Are you sure you want to permanently delete this?",
          confirmText: "Delete Permanently",
        };
    }
  };

  const openCategory = openCategoryId !== null ? categories.find((c) => c.id === openCategoryId) : undefined;
  const openCategoryIndex = openCategory ? categories.indexOf(openCategory) : -1;
  const hasHistory = Object.keys(viewHistory).length > 0;
  // Until the first view history arrives, the figures are loading, not missing; once there are figures
  // they stay up while newer ones are looked up.
  const figuresWaiting = loading || (historySyncing && !hasHistory);
  const lookupNotice = useMemo(() => lookupNoticeText(lookupFailures, tracked), [lookupFailures, tracked]);

  const competitors = archiveOpen ? (
    <ArchiveView
      categories={archivedCategories.data ?? []}
      channels={archivedChannels.data ?? []}
      loading={archivedCategories.isLoading || archivedChannels.isLoading}
      onCategoryMenu={(e, category) => openMenu(e, { kind: "archivedCategory", category })}
      onChannelMenu={(e, channel) => openMenu(e, { kind: "archivedChannel", channel })}
    />
  ) : openCategory ? (
    <CategoryDetail
      category={openCategory}
      color={categoryColor(openCategory.color, openCategoryIndex)}
      channels={channelsByCategory[openCategory.id] ?? []}
      loading={loading}
      history={viewHistory}
      pending={historyPending}
      avatars={avatars}
      onBack={() => setOpenCategoryId(null)}
      onOpen={openChannel}
      onMenu={(e, channel) => openMenu(e, { kind: "channel", channel })}
    />
  ) : (
    // busy while view history is still on its way
    <div className="research-main" aria-busy={historySyncing}>
      <div className="research-main__left">
        <section className="research-card chart-card" aria-label={chartMode === "channels" ? "Channel Performance" : "Category Performance"}>
          <header className="chart-card__head">
            <h3>{chartMode === "channels" ? "Channel Performance" : "Category Performance"}</h3>
            <div className="chart-card__controls">
              {chartMode === "channels" && categories.length > 0 && (
                <select
                  className="input input--small"
                  aria-label="Chart filter"
                  value={chartFilter === null ? "" : String(chartFilter)}
                  onChange={(e) => setChartFilter(e.target.value ? Number(e.target.value) : null)}
                >
                  <option value="">All Channels</option>
                  {categories.map((c) => (
                    <option key={c.id} value={String(c.id)}>
                      {c.name}
                    </option>
                  ))}
                </select>
              )}
              <div className="qr-segmented qr-segmented--small" role="group" aria-label="Range">
                {(Object.keys(RANGES) as Range[]).map((r) => (
                  <button key={r} type="button" aria-pressed={range === r} className={range === r ? "active" : ""} onClick={() => setRange(r)}>
                    {r}
                  </button>
                ))}
              </div>
            </div>
          </header>
          {chartMode === "channels" ? (
            <ChannelChart channels={charted} series={channelSeries} colors={lineColors} waiting={figuresWaiting} onOpen={openChannel} />
          ) : (
            <CategoryChart
              categories={categories}
              series={categorySeries}
              loading={figuresWaiting}
              hidden={hiddenFromGraph}
              onToggle={(id) => setHiddenFromGraph((s) => toggled(s, id))}
            />
          )}
        </section>
        <div className="research-panels">
          {chartMode === "categories" ? (
            <>
              <TopCategoriesPanel rows={topCategories(stats)} days={days} loading={figuresWaiting} avatars={avatars} onOpen={setOpenCategoryId} />
              <GrowingCategoriesPanel rows={fastestGrowingCategories(stats)} growthDays={growth} loading={figuresWaiting} avatars={avatars} onOpen={setOpenCategoryId} />
            </>
          ) : (
            <>
              <TopChannelsPanel top={top} days={days} loading={figuresWaiting} avatars={avatars} onOpen={openChannel} />
              <GrowingChannelsPanel
                rows={growing}
                growthDays={growth}
                loading={figuresWaiting}
                metric={metric}
                onMetric={setMetric}
                avatars={avatars}
                firstCategory={firstCategoryBadge}
                onOpen={openChannel}
              />
            </>
          )}
        </div>
      </div>
      <ChannelsPanel
        mode={chartMode}
        onMode={(m) => {
          setChartMode(m);
          setPage(0);
        }}
        categories={categories}
        byCategory={channelsByCategory}
        history={viewHistory}
        pending={historyPending}
        range={range}
        avatars={avatars}
        loading={loading}
        refreshing={refreshing}
        onRefresh={() => void refreshStats()}
        onAdd={() => setAddOpen(true)}
        page={page}
        onPage={setPage}
        hiddenFromGraph={hiddenFromGraph}
        hiddenFromChannelView={hiddenFromChannelView}
        onOpenChannel={openChannel}
        onChannelMenu={(e, channel) => openMenu(e, { kind: "channel", channel })}
        onOpenCategory={setOpenCategoryId}
        onCategoryMenu={(e, category) => openMenu(e, { kind: "category", category })}
      />
    </div>
  );

  return (
    <PageTransition className="research-page" hold={loading}>
      <header className="research-header">
        <h1>Research</h1>
        <div className="qr-segmented" role="group" aria-label="Research side">
          <button type="button" aria-pressed={side === "competitors"} className={side === "competitors" ? "active" : ""} onClick={() => setSide("competitors")}>
            Competitors
          </button>
          <button type="button" aria-pressed={side === "my-channels"} className={side === "my-channels" ? "active" : ""} onClick={() => setSide("my-channels")}>
            My Channels
          </button>
        </div>
        {side === "competitors" && (
          <div className="research-header__right">
            <button type="button" className={archiveOpen ? "btn btn--outline btn--active" : "btn btn--ghost"} aria-pressed={archiveOpen} onClick={toggleArchive}>
              <Archive size={16} /> Archive
            </button>
            <ChannelSearch token={token} />
          </div>
        )}
      </header>

      {side === "competitors" && !archiveOpen && lookupNotice && (
        <div className="notice notice--warning research-notice" role="status" data-testid="research-lookup-notice">
          <CloudOff size={16} aria-hidden="true" />
          {lookupNotice}
        </div>
      )}
      {side === "competitors" ? <AvatarsChecked.Provider value={avatarsChecked}>{competitors}</AvatarsChecked.Provider> : <MyChannelsDashboard />}

      {menu && <ContextMenu x={menu.x} y={menu.y} items={menuItems(menu)} onClose={() => setMenu(null)} />}
      {confirm && (
        <ConfirmModal
          isOpen
          {...confirmTexts(confirm)}
          isLoading={confirmBusy}
          onClose={() => !confirmBusy && setConfirm(null)}
          onConfirm={() => void runConfirm()}
        />
      )}
      <CategoryModal isOpen={addOpen} onClose={() => setAddOpen(false)} onAddChannel={onAddChannel} categories={categories} />
      {renaming && (
        <RenameCategoryDialog
          name={renaming.name}
          onClose={() => setRenaming(null)}
          onSave={(name) => {
            const target = renaming;
            setRenaming(null);
            renameCategory.mutate(
              { id: target.id, name },
              {
                onSuccess: () => showToast("Category renamed", "success"),
                onError: () => showToast("Failed to rename category", "error"),
              },
            );
          }}
        />
      )}
      {colouring && (
        <ColourDialog
          current={colouring.color}
          onClose={() => setColouring(null)}
          onChoose={(color) => {
            const target = colouring;
            setColouring(null);
            updateColor.mutate(
              { id: target.id, color },
              {
                onSuccess: () => showToast("Category colour updated", "success"),
                onError: () => showToast("Failed to update category colour", "error"),
              },
            );
          }}
        />
      )}
    </PageTransition>
  );
}

export { Research };
