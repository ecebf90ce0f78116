import { AlertTriangle, Check, CheckCircle2 } from "lucide-react";
import { memo, type MouseEvent, type SyntheticEvent } from "react";
import type { ChannelShort } from "../data";
import { formatCount } from "../shell/widgets/utils";
import { outlierBadge, outlierMultiplier } from "./channelMath";

// A thumbnail that cannot be loaded leaves the plain card rather than a broken-image mark; it is
// hidden in place, so a page of failing thumbnails costs no render per card.
const hideImage = (e: SyntheticEvent<HTMLImageElement>) => {
  e.currentTarget.style.display = "none";
};

export const ShortCard = memo(function ShortCard({
  short,
  average,
  selected,
  scraped,
  failure,
  onClick,
  onMenu,
}: {
  short: ChannelShort;
  average: number;
  selected: boolean;
  scraped: boolean;
  /** Why the latest scrape of this Short got no transcript; absent when it did not fail. */
  failure?: string;
  onClick: (e: MouseEvent, id: string) => void;
  onMenu: (e: MouseEvent, id: string) => void;
}) {
  const badge = outlierBadge(outlierMultiplier(short.view_count, average));
  return (
    <div
      role="button"
      tabIndex={0}
      aria-pressed={selected}
      className={selected ? "short-card short-card--selected" : "short-card"}
      data-testid="short-card"
      data-video-id={short.id}
      onClick={(e) => onClick(e, short.id)}
      onContextMenu={(e) => onMenu(e, short.id)}
    >
      <div className="short-card__thumb">
        {short.thumbnail ? (
          <img src={short.thumbnail} alt="" loading="lazy" decoding="async" referrerPolicy="no-referrer" draggable={false} onError={hideImage} />
        ) : null}
        {selected && (
          <span className="short-card__check" aria-label="Selected">
            <Check size={14} />
          </span>
        )}
        {scraped && !selected && (
          <span className="short-card__scraped" title="Already scraped">
            <CheckCircle2 size={14} />
          </span>
        )}
        {failure && !scraped && !selected && (
          <span className="short-card__failed" title={`No transcript: ${failure}`}>
            <AlertTriangle size={14} />
          </span>
        )}
        {badge && <span className={`short-card__badge short-card__badge--${badge.tier}`}>{badge.text}</span>}
      </div>
      <div className="short-card__body">
        <span className="short-card__title">{short.title}</span>
        <span className="short-card__views">{formatCount(short.view_count)} views</span>
        {failure && !scraped && (
          <span className="short-card__failure" role="note" data-testid="short-card-failure">
            No transcript: {failure}
          </span>
        )}
      </div>
    </div>
  );
});
