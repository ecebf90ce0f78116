import { startTransition, useCallback, useMemo, useRef, useState } from "react";
import type { TimeSeriesPoint } from "../../data";
import { chartRows, DEFAULT_RANGE, trimTrailingZeroDays, type ChartRow, type RangeKey } from "./myChannelsMath";
import type { ChartState, Metric } from "./PerformanceChartCard";
import type { ChannelFailure, ChannelLoads } from "./useChannelLoads";

const NO_SERIES: TimeSeriesPoint[] = [];
const NO_ROWS: ChartRow[] = [];

/** The chosen range and metric, and what the chart draws of the shown view under them. */
export function useRangeChart(
  loads: Pick<ChannelLoads, "channels" | "figures" | "rangeRef" | "reloadFor" | "busy" | "viewIds" | "retry">,
  shownView: string | null,
  colorOf: (id: string) => string,
  replayChart: () => void,
) {
  const { channels, figures, rangeRef, reloadFor, busy, viewIds, retry } = loads;
  const [range, setRange] = useState<RangeKey>(DEFAULT_RANGE);
  const [metric, setMetric] = useState<Metric>("views");

  // A range change after the first load reloads every channel (the cache answers ranges seen before),
  // from the click itself. The page draws the change in a task of its own, so the reads go out first
  // and run while it draws the new range's placeholders.
  const chooseRange = useCallback(
    (next: RangeKey) => {
      rangeRef.current = next;
      startTransition(() => {
        setRange(next);
        reloadFor(next);
      });
    },
    [rangeRef, reloadFor],
  );

  const seriesFailedNow = useCallback((f: ChannelFailure) => f.range === range && f.series, [range]);

  // What the shown view's chart draws; a series is drawn only under the range it was loaded for. Each
  // part is derived again only when the figures it comes from change, so a load starting or ending
  // elsewhere redraws neither the chart nor the cards.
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
  const chartFailure = chartData.drawn || shownIds.some(busy) ? undefined : shownIds.map((id) => figures.failures[id]).find((f) => f && seriesFailedNow(f));
  const chartKind: ChartState["kind"] = chartData.drawn ? "ready" : shownIds.some(busy) ? "loading" : chartFailure ? "failed" : "ready";
  const chartText = chartFailure?.text;
  const chartState = useMemo<ChartState>(
    () => (chartKind === "failed" ? { kind: "failed", text: chartText ?? "" } : { kind: chartKind }),
    [chartKind, chartText],
  );

  const metrics = useMemo<Metric[]>(() => (chartData.hasRevenue ? ["views", "subscribers", "revenue"] : ["views", "subscribers"]), [chartData.hasRevenue]);
  const chartMetric = metrics.includes(metric) ? metric : "views";
  const chooseMetric = useCallback(
    (m: Metric) => {
      setMetric(m);
      replayChart();
    },
    [replayChart],
  );
  const chartLines = useMemo(() => channels.map((c) => ({ id: c.id, name: c.name, color: colorOf(c.id) })), [channels, colorOf]);
  const chartAll = useMemo(() => (shownView === null ? { rows: chartData.rows, lines: chartLines } : undefined), [shownView, chartData.rows, chartLines]);
  const chartSingle = useMemo(
    () => (shownView !== null ? { series: chartData.series, color: colorOf(shownView) } : undefined),
    [shownView, chartData.series, colorOf],
  );
  // the latest handler behind a stable one, so the memoized chart keeps its props
  const retryLatest = useRef(() => {});
  retryLatest.current = () => retry(viewIds(shownView), seriesFailedNow);
  const retrySeries = useCallback(() => retryLatest.current(), []);

  return { range, chooseRange, shownIds, chartData, chartState, metrics, chartMetric, chooseMetric, chartAll, chartSingle, retrySeries };
}
