import { memo } from "react";
import type { CountryStat, TrafficSourceStat } from "../../data";
import { CountriesPanel } from "./CountriesPanel";
import type { ChannelVideo, PanelErrors } from "./myChannelsMath";
import { TopVideosPanel } from "./TopVideosPanel";
import { TrafficPanel } from "./TrafficPanel";

/** The dashboard's bottom row: top videos, audience countries and traffic sources; drawn again only when its own inputs change. */
export const Panels = memo(function Panels({
  topVideos,
  countries,
  traffic,
  errors,
  loading = false,
  onVideo,
}: {
  topVideos: ChannelVideo[];
  countries: CountryStat[];
  traffic: TrafficSourceStat[];
  errors: PanelErrors;
  /** a load that may fill the panels is running: empty panels show loading rows */
  loading?: boolean;
  onVideo: (v: ChannelVideo) => void;
}) {
  return (
    <div className="mc-panels">
      <TopVideosPanel videos={topVideos} error={errors.topVideos} loading={loading} onVideo={onVideo} />
      <CountriesPanel countries={countries} error={errors.countries} loading={loading} />
      <TrafficPanel traffic={traffic} error={errors.traffic} loading={loading} />
    </div>
  );
});
