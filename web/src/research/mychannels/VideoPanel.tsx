import { AlertTriangle, Loader2, X } from "lucide-react";
import type { ReactNode } from "react";
import type { TopVideo, TrafficSourceStat, VideoDetailedStats } from "../../data";
import { DialogFrame } from "../../shell/widgets/DialogFrame";
import { formatCount } from "../../shell/widgets/utils";
import { Bars } from "./Bars";
import { formatDuration } from "./myChannelsMath";

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function VideoPanel({
  video,
  loading,
  details,
  error,
  rangeLabel,
  onClose,
}: {
  video: TopVideo | null;
  loading: boolean;
  details: VideoDetailedStats | null;
  error: string | null;
  rangeLabel: string;
  onClose: () => void;
}) {
  if (!video) return null;
  let body: ReactNode;
  if (loading) {
    body = (
      <div className="mc-connect__state">
        <Loader2 className="spin" size={28} />
      </div>
    );
  } else if (error) {
    body = (
      <div className="mc-connect__state">
        <AlertTriangle size={28} className="mc-red" />
        <h3>Failed to load video stats</h3>
        <p className="qr-muted">{error}</p>
        {error.includes("No analytics data") && (
          <p className="qr-muted qr-small">This video may be too new or doesn't have enough data in the selected time period.</p>
        )}
      </div>
    );
  } else if (details) {
    const views = num(details.views);
    const engaged = num(details.engaged_views);
    const impressions = num(details.shorts_feed_impressions);
    const revenue = num(details.estimated_revenue);
    const avg = num(details.average_view_duration);
    const length = num(details.video_duration);
    const share = length > 0 ? Math.min(100, (avg * 100) / length).toFixed(0) : null;
    const sources = Array.isArray(details.traffic_sources) ? (details.traffic_sources as TrafficSourceStat[]) : [];
    const thumbnail = typeof details.thumbnail === "string" && details.thumbnail ? details.thumbnail : video.thumbnail;
    const title = typeof details.title === "string" && details.title ? details.title : video.title;
    body = (
      <>
        {thumbnail && <img src={thumbnail} alt="" className="mc-video__thumb" />}
        <h3 className="mc-video__title">{title}</h3>
        <div className="mc-video__grid">
          <div className="mc-card">
            <span className="mc-card__label">Views</span>
            <span className="mc-card__value">{formatCount(views)}</span>
          </div>
          <div className="mc-card">
            <span className="mc-card__label">Engaged</span>
            <span className="mc-card__value">{formatCount(engaged)}</span>
            {views > 0 && <span className="mc-card__sub qr-small">{((engaged * 100) / views).toFixed(0)}% of views</span>}
          </div>
          {impressions > 0 && (
            <div className="mc-card">
              <span className="mc-card__label">Impressions</span>
              <span className="mc-card__value">{formatCount(impressions)}</span>
              <span className="mc-card__sub qr-small">Shorts feed</span>
            </div>
          )}
          {revenue > 0 ? (
            <div className="mc-card">
              <span className="mc-card__label">Revenue</span>
              <span className="mc-card__value mc-green">${revenue.toFixed(2)}</span>
            </div>
          ) : (
            <div className="mc-card">
              <span className="mc-card__label">Avg Watch</span>
              <span className="mc-card__value">{formatDuration(avg)}</span>
              {share !== null && <span className="mc-card__sub qr-small">{share}% of video</span>}
            </div>
          )}
          {revenue > 0 && (
            <div className="mc-card mc-card--wide">
              <span className="mc-card__label">Average Watch Time</span>
              <span className="mc-card__value">
                {formatDuration(avg)}
                {share !== null && ` · ${share}%`}
              </span>
            </div>
          )}
        </div>
        {sources.length > 0 && (
          <section className="mc-video__traffic">
            <h4>Traffic Sources</h4>
            <Bars blue rows={sources.slice(0, 6).map((t) => ({ key: t.source_type, name: t.display_name, percentage: t.percentage }))} />
          </section>
        )}
        <p className="qr-muted qr-small">Stats for the last {rangeLabel}</p>
      </>
    );
  } else {
    body = <p className="qr-muted">Select a video to view detailed analytics</p>;
  }
  return (
    <DialogFrame
      label="Video Analytics"
      onClose={onClose}
      backdropClassName="mc-backdrop mc-backdrop--light"
      as="aside"
      className="mc-video"
      cardMotion={{ initial: { x: "100%" }, animate: { x: 0 }, transition: { duration: 0.25 } }}
    >
      <header className="mc-video__head">
        <h2>Video Analytics</h2>
        <button type="button" className="mc-close" aria-label="Close video analytics" onClick={onClose}>
          <X size={18} />
        </button>
      </header>
      <div className="mc-video__body">{body}</div>
    </DialogFrame>
  );
}
