import { useMemo } from "react";
import type { TimeSeriesPoint, TrafficSourceStat } from "../../data";
import {
  combineAnalytics,
  combinePanelErrors,
  EMPTY_ANALYTICS,
  growth,
  mergeCountries,
  mergeTopVideos,
  mergeTraffic,
  type PanelErrors,
} from "./myChannelsMath";
import type { ChannelFigures } from "./useChannelLoads";

const NO_TRAFFIC: TrafficSourceStat[] = [];
const NO_ERRORS: PanelErrors = {};
const NO_GROWTHS = { views: null, subs: null, revenue: null };

/**
 * What the shown view's cards and panels draw: one channel's figures, or all channels' combined. Each
 * part is derived again only when the figures it comes from change.
 */
export function useShownFigures(
  figures: ChannelFigures,
  errorOrder: { current: string[] },
  shownView: string | null,
  shownIds: string[],
  chartSeries: TimeSeriesPoint[],
  busy: (id: string) => boolean,
) {
  const totals = useMemo(() => {
    if (shownView === null) {
      const analytics = combineAnalytics(shownIds.filter((id) => id in figures.analytics).map((id) => figures.analytics[id]));
      return { analytics: analytics ?? EMPTY_ANALYTICS, growths: NO_GROWTHS };
    }
    const series = chartSeries;
    return {
      analytics: figures.analytics[shownView] ?? EMPTY_ANALYTICS,
      growths: { views: growth(series, "views"), subs: growth(series, "net_subscribers"), revenue: growth(series, "revenue") },
    };
  }, [figures.analytics, shownView, shownIds, chartSeries]);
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

  return { totals, panels, panelsLoading };
}
