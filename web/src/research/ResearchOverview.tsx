import type { CategorySummary } from "../data";
import { ChannelsPanel } from "./ChannelsPanel";
import { CategoryChart, ChannelChart } from "./PerformanceChart";
import { GrowingCategoriesPanel, GrowingChannelsPanel, TopCategoriesPanel, TopChannelsPanel } from "./RankedPanels";
import { RANGES, type ChannelsByCategory, type History, type Range } from "./researchStats";
import type { ResearchActions } from "./useResearchActions";
import type { ResearchDialogs } from "./useResearchDialogs";
import type { ResearchFigures } from "./useResearchFigures";
import type { ResearchView } from "./useResearchView";

interface OverviewProps {
  categories: CategorySummary[];
  channelsByCategory: ChannelsByCategory;
  viewHistory: History;
  historyPending: ReadonlySet<string>;
  historySyncing: boolean;
  avatars: Record<string, string>;
  loading: boolean;
  view: ResearchView;
  figures: ResearchFigures;
  actions: ResearchActions;
  dialogs: ResearchDialogs;
  openChannel: (id: string) => void;
}

/** The competitors' overview: the performance chart, the ranked lists and the channel or category cards. */
export function ResearchOverview({
  categories,
  channelsByCategory,
  viewHistory,
  historyPending,
  historySyncing,
  avatars,
  loading,
  view,
  figures,
  actions,
  dialogs,
  openChannel,
}: OverviewProps) {
  const { chartMode, range, chartFilter, metric } = view;
  const title = chartMode === "channels" ? "Channel Performance" : "Category Performance";
  return (
    // busy while view history is still on its way
    <div className="research-main" aria-busy={historySyncing}>
      <div className="research-main__left">
        <section className="research-card chart-card" aria-label={title}>
          <header className="chart-card__head">
            <h3>{title}</h3>
            <div className="chart-card__controls">
              {chartMode === "channels" && categories.length > 0 && (
                <select
                  className="input input--small"
                  aria-label="Chart filter"
                  value={chartFilter === null ? "" : String(chartFilter)}
                  onChange={(e) => view.setChartFilter(e.target.value ? Number(e.target.value) : null)}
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
                  <button key={r} type="button" aria-pressed={range === r} className={range === r ? "active" : ""} onClick={() => view.setRange(r)}>
                    {r}
                  </button>
                ))}
              </div>
            </div>
          </header>
          {chartMode === "channels" ? (
            <ChannelChart channels={figures.charted} series={figures.channelSeries} colors={figures.lineColors} waiting={figures.waiting} onOpen={openChannel} />
          ) : (
            <CategoryChart
              categories={categories}
              series={figures.categorySeries}
              loading={figures.waiting}
              hidden={view.hiddenFromGraph}
              onToggle={view.toggleHiddenFromGraph}
            />
          )}
        </section>
        <div className="research-panels">
          {chartMode === "categories" ? (
            <>
              <TopCategoriesPanel rows={figures.topCategories} days={figures.days} loading={figures.waiting} avatars={avatars} onOpen={view.openCategory} />
              <GrowingCategoriesPanel
                rows={figures.growingCategories}
                growthDays={figures.growth}
                loading={figures.waiting}
                avatars={avatars}
                onOpen={view.openCategory}
              />
            </>
          ) : (
            <>
              <TopChannelsPanel top={figures.top} days={figures.days} loading={figures.waiting} avatars={avatars} onOpen={openChannel} />
              <GrowingChannelsPanel
                rows={figures.growing}
                growthDays={figures.growth}
                loading={figures.waiting}
                metric={metric}
                onMetric={view.setMetric}
                avatars={avatars}
                firstCategory={figures.firstCategoryBadge}
                onOpen={openChannel}
              />
            </>
          )}
        </div>
      </div>
      <ChannelsPanel
        mode={chartMode}
        onMode={view.setChartMode}
        categories={categories}
        byCategory={channelsByCategory}
        history={viewHistory}
        pending={historyPending}
        range={range}
        avatars={avatars}
        loading={loading}
        refreshing={actions.refreshing}
        onRefresh={() => void actions.refreshStats()}
        onAdd={() => dialogs.setAddOpen(true)}
        page={view.page}
        onPage={view.setPage}
        hiddenFromGraph={view.hiddenFromGraph}
        hiddenFromChannelView={view.hiddenFromChannelView}
        onOpenChannel={openChannel}
        onChannelMenu={(e, channel) => dialogs.openMenu(e, { kind: "channel", channel })}
        onOpenCategory={view.openCategory}
        onCategoryMenu={(e, category) => dialogs.openMenu(e, { kind: "category", category })}
      />
    </div>
  );
}
