import { ChevronRight } from "lucide-react";
import { formatCount } from "../../shell/widgets/utils";
import { formatDuration, type ChannelVideo } from "./myChannelsMath";
import { Empty, Panel } from "./Panel";

/** The shown view's five most watched videos; a click opens one's analytics. */
export function TopVideosPanel({
  videos,
  error,
  loading,
  onVideo,
}: {
  videos: ChannelVideo[];
  error?: string;
  loading: boolean;
  onVideo: (v: ChannelVideo) => void;
}) {
  return (
    <Panel title="Top Videos" index={0} testId="mc-panel-top-videos">
      {videos.length === 0 ? (
        <Empty error={error} text="No video data available" loading={loading} />
      ) : (
        <ul className="mc-videos">
          {videos.slice(0, 5).map(({ channelId, video: v }, i) => (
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
  );
}
