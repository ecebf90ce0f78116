import { ChevronRight } from "lucide-react";
import { memo } from "react";
import type { CountryStat, TrafficSourceStat } from "../../data";
import { formatCount } from "../../shell/widgets/utils";
import { Bars } from "./Bars";
import { formatDuration, type ChannelVideo, type PanelErrors } from "./myChannelsMath";
import { Empty, Panel } from "./Panel";

// drawn again only when its own inputs change, not on every change of the page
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
      <Panel title="Top Videos" index={0} testId="mc-panel-top-videos">
        {topVideos.length === 0 ? (
          <Empty error={errors.topVideos} text="No video data available" loading={loading} />
        ) : (
          <ul className="mc-videos">
            {topVideos.slice(0, 5).map(({ channelId, video: v }, i) => (
              <li key={`${channelId}:${v.video_id}`}>
                <button type="button" onClick={() => onVideo({ channelId, video: v })}>
                  <span className="mc-rank">{i + 1}</span>
                  {v.thumbnail && <img src={v.thumbnail} alt="" className="mc-videos__thumb" />}
                  <span className="mc-videos__text">
                    <span className="mc-videos__title">{v.title}</span>
                    <span className="qr-muted qr-small">
                      {formatCount(v.views)} views · {formatDuration(v.average_view_duration)}
                    </span>
                  </span>
                  <ChevronRight size={16} />
                </button>
              </li>
            ))}
          </ul>
        )}
      </Panel>
      <Panel title="Audience Countries" index={1} testId="mc-panel-countries">
        {countries.length === 0 ? (
          <Empty error={errors.countries} text="No country data available" loading={loading} />
        ) : (
          <Bars rows={countries.slice(0, 6).map((c) => ({ key: c.country_code, name: c.country_name, percentage: c.percentage }))} />
        )}
      </Panel>
      <Panel title="Traffic Sources" index={2} testId="mc-panel-traffic">
        {traffic.length === 0 ? (
          <Empty error={errors.traffic} text="No traffic data available" loading={loading} />
        ) : (
          <Bars blue rows={traffic.slice(0, 6).map((t) => ({ key: t.source_type, name: t.display_name, percentage: t.percentage }))} />
        )}
      </Panel>
    </div>
  );
});
