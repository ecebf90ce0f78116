import { useCallback, useMemo, useRef } from "react";
import type { CategorySummary, ChannelRow } from "../data";
import { categoryColor } from "../shell/widgets/categoryColors";
import {
  categoryChartSeries,
  categoryStats,
  channelChartSeries,
  channelLineColors,
  chartedChannels,
  fastestGrowingCategories,
  fastestGrowingChannels,
  RANGES,
  topCategories,
  topChannels,
  trackedChannels,
  UNCATEGORIZED,
  type ChannelsByCategory,
  type History,
} from "./researchStats";
import type { ResearchViewState } from "./useResearchView";

interface FiguresInput {
  categories: CategorySummary[];
  channelsByCategory: ChannelsByCategory;
  viewHistory: History;
  loading: boolean;
  historySyncing: boolean;
  view: ResearchViewState;
}

/** The same list as last time while its items are the same, so what is drawn from it is not drawn again. */
function useSameList<T>(next: T[]): T[] {
  const last = useRef(next);
  const same = last.current.length === next.length && last.current.every((item, i) => item === next[i]);
  if (!same) last.current = next;
  return last.current;
}

/**
 * The overview's figures, from the catalogue and the view history shown. Each answer of a lookup
 * replaces the history, so the figures are worked out for the shown chart mode only, and the chart's
 * series stays the same object while its channels and their histories do.
 */
export function useResearchFigures({ categories, channelsByCategory, viewHistory, loading, historySyncing, view }: FiguresInput) {
  const { chartMode, range, chartFilter, metric, hiddenFromChannelView } = view;
  const channelsMode = chartMode === "channels";

  // the first category (in category order) holding each channel
  const firstCategories = useMemo(() => {
    const first = new Map<string, { category: CategorySummary; index: number }>();
    categories.forEach((category, index) => {
      for (const channel of channelsByCategory[category.id] ?? []) if (!first.has(channel.id)) first.set(channel.id, { category, index });
    });
    return first;
  }, [categories, channelsByCategory]);
  const firstCategory = useCallback((channelId: string) => firstCategories.get(channelId)?.category ?? null, [firstCategories]);
  const firstCategoryBadge = useCallback(
    (channel: ChannelRow) => {
      const first = firstCategories.get(channel.id);
      return first ? { name: first.category.name, color: categoryColor(first.category.color, first.index) } : UNCATEGORIZED;
    },
    [firstCategories],
  );

  const tracked = useMemo(() => trackedChannels(categories, channelsByCategory), [categories, channelsByCategory]);
  const charted = useSameList(
    useMemo(
      () => (channelsMode ? chartedChannels(categories, channelsByCategory, viewHistory, { categoryId: chartFilter, hiddenFromChannelView }) : []),
      [channelsMode, categories, channelsByCategory, viewHistory, chartFilter, hiddenFromChannelView],
    ),
  );
  const chartedHistories = useSameList(charted.map((c) => viewHistory[c.id]));
  // the history is read only through the charted channels' entries, which are the dependency
  const channelSeries = useMemo(() => channelChartSeries(charted, viewHistory, range), [charted, chartedHistories, range]);
  const lineColors = useMemo(() => channelLineColors(charted, categories, channelsByCategory), [charted, categories, channelsByCategory]);
  const top = useMemo(() => (channelsMode ? topChannels(tracked, viewHistory, range) : null), [channelsMode, tracked, viewHistory, range]);
  const growing = useMemo(
    () => (channelsMode ? fastestGrowingChannels(tracked, viewHistory, range, metric) : []),
    [channelsMode, tracked, viewHistory, range, metric],
  );

  const categorySeries = useMemo(
    () => (channelsMode ? [] : categoryChartSeries(categories, channelsByCategory, viewHistory, range)),
    [channelsMode, categories, channelsByCategory, viewHistory, range],
  );
  const stats = useMemo(
    () => (channelsMode ? [] : categoryStats(categories, channelsByCategory, viewHistory, range)),
    [channelsMode, categories, channelsByCategory, viewHistory, range],
  );
  const topCats = useMemo(() => topCategories(stats), [stats]);
  const growingCats = useMemo(() => fastestGrowingCategories(stats), [stats]);

  const hasHistory = Object.keys(viewHistory).length > 0;
  const { days, growth } = RANGES[range];
  return {
    // until the first view history arrives, the figures are loading, not missing; once there are
    // figures they stay up while newer ones are looked up
    waiting: loading || (historySyncing && !hasHistory),
    days,
    growth,
    tracked,
    charted,
    channelSeries,
    lineColors,
    categorySeries,
    top: top ?? { rows: [], bySubscribers: false },
    growing,
    topCategories: topCats,
    growingCategories: growingCats,
    firstCategory,
    firstCategoryBadge,
  };
}

export type ResearchFigures = ReturnType<typeof useResearchFigures>;
