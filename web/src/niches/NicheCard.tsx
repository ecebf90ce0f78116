import { memo, useState, type MouseEvent } from "react";
import { NICHE_COMPETITION_STYLES, NICHE_HEAT_STYLES, type Niche } from "../data/niches";
import { addStyleElement } from "../shell/styleElement";
import { formatCount } from "../shell/widgets/utils";
import { categoryGradientClass, categoryGradientRules, NICHE_FIGURES, sumReferenceSubscribers } from "./nicheLogic";
import type { ReferenceChannelData } from "./useReferenceChannelData";

type LiveData = Record<string, ReferenceChannelData | undefined>;

type AvatarSize = 40 | 22;

/** A picture that falls back to the initial when it cannot be loaded. */
function NicheAvatarImage({ src, name, size, title }: { src: string; name: string; size: AvatarSize; title?: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return nicheInitial(name, size, title);
  return <img className={`niche-avatar niche-avatar--${size}`} src={src} alt="" title={title} onError={() => setFailed(true)} />;
}

/** The upper-case first letter on the card's category gradient (`--niche-strong`, set by the card). */
function nicheInitial(name: string, size: AvatarSize, title?: string, key?: string) {
  return (
    <span key={key} className={`niche-avatar niche-avatar--${size} niche-avatar--initial`} title={title}>
      {(name.trim()[0] ?? "?").toUpperCase()}
    </span>
  );
}

/**
 * A round picture, or the upper-case first letter on the category's strong gradient. Called, not
 * mounted: most reference channels have no picture, and their initials are plain elements of the card.
 */
function nicheAvatar(src: string | undefined, name: string, size: AvatarSize, title?: string, key?: string) {
  return src ? <NicheAvatarImage key={key} src={src} name={name} size={size} title={title} /> : nicheInitial(name, size, title, key);
}

// Category gradients and badge colours are classes rather than inline styles: setting styles on the
// elements of hundreds of new cards cost a quarter of their render.
addStyleElement(
  "niche-card-rules",
  [
    categoryGradientRules(),
    ...Object.entries(NICHE_HEAT_STYLES).map(([heat, { color }]) => `.niche-badge--heat-${heat} { color: ${color}; }`),
    ...Object.entries(NICHE_COMPETITION_STYLES).map(([level, { color }]) => `.niche-badge--competition-${level} { color: ${color}; }`),
  ].join("\n"),
);

/** One niche of the grid; its callbacks are handed the niche, so a parent's render passes the same ones. */
export const NicheCard = memo(function NicheCard({
  niche,
  live,
  onOpen,
  onContextMenu,
}: {
  niche: Niche;
  live: LiveData;
  onOpen: (niche: Niche) => void;
  onContextMenu: (e: MouseEvent, niche: Niche) => void;
}) {
  const heat = NICHE_HEAT_STYLES[niche.heat];
  const competition = NICHE_COMPETITION_STYLES[niche.competition];
  const channels = niche.reference_channels ?? [];
  const first = channels[0];
  const firstLive = first ? live[first.url] : undefined;
  const others = channels.slice(1, 5);
  const subscribers = sumReferenceSubscribers(channels, live);
  // texts are whole strings, one text node each: hundreds of cards are drawn at once
  return (
    <div
      className={`niche-card ${categoryGradientClass(niche.category)}`}
      role="button"
      tabIndex={0}
      data-testid="niche-card"
      onClick={() => onOpen(niche)}
      onKeyDown={(e) => e.key === "Enter" && onOpen(niche)}
      onContextMenu={(e) => onContextMenu(e, niche)}
    >
      <div className="niche-card__header">
        <span className={`niche-badge niche-badge--heat-${niche.heat}`}>
          {`${heat.icon} ${heat.label}`}
        </span>
        <span className="niche-card__category">{niche.category}</span>
        {/* the eye icon is the views' ::before */}
        <span className="niche-card__views">{` ${formatCount(niche.estimated_views_28d, NICHE_FIGURES)}/28d`}</span>
      </div>
      <div className="niche-card__body">
        <div className="niche-card__lead">
          {nicheAvatar(firstLive?.thumbnail || first?.avatar, first?.name ?? niche.name, 40)}
          <div className="niche-card__titles">
            <div className="niche-card__channel">{first?.name ?? niche.name}</div>
            <div className="niche-card__name">{niche.name}</div>
          </div>
        </div>
        {subscribers > 0 && <div className="niche-card__subs">{`${formatCount(subscribers, NICHE_FIGURES)} subscribers`}</div>}
        {others.length > 0 && (
          <div className="niche-card__also">
            Also:
            {others.map((ch) => {
              const data = live[ch.url];
              const subs = data?.subscriberCount ?? ch.subscribers;
              return nicheAvatar(data?.thumbnail || ch.avatar, ch.name, 22, subs ? `${ch.name} • ${subs} subs` : ch.name, ch.url || ch.name);
            })}
            {channels.length > 5 && <span className="niche-card__more">{`+${channels.length - 5}`}</span>}
          </div>
        )}
        <div className="niche-card__footer">
          <span className={`niche-badge niche-badge--competition-${niche.competition}`}>
            {competition.label}
          </span>
          <span className="niche-card__style">{niche.content_style}</span>
        </div>
      </div>
    </div>
  );
});
