import { memo, type MouseEvent } from "react";
import type { CategoryScriptStats, CategorySummary, ChannelRow } from "../data";
import { ChannelAvatar } from "../shell/widgets/ChannelAvatar";
import { plural, shortDate } from "./scriptText";

/** One category of the overview grid: colour, name, its leading channels, counts and last scrape. */
export const CategoryCard = memo(function CategoryCard({
  category,
  color,
  channels,
  topChannels,
  avatars,
  avatarsChecked,
  avatarsPending,
  stats,
  profileCount,
  onOpen,
  onOpenProfiles,
  onMenu,
}: {
  category: CategorySummary;
  color: string;
  channels: ChannelRow[] | undefined;
  topChannels: ChannelRow[];
  avatars: Record<string, string>;
  /** `avatars` holds every cached picture of these channels. */
  avatarsChecked: boolean;
  avatarsPending: boolean;
  stats: CategoryScriptStats | undefined;
  profileCount: number;
  onOpen: (category: CategorySummary) => void;
  onOpenProfiles: (category: CategorySummary) => void;
  onMenu: (category: CategorySummary, e: MouseEvent) => void;
}) {
  const count = stats?.script_count ?? 0;
  const channelCount = channels?.length ?? 0;
  return (
    <div
      className="category-card"
      role="button"
      tabIndex={0}
      data-testid="category-card"
      onClick={() => onOpen(category)}
      onKeyDown={(e) => e.key === "Enter" && onOpen(category)}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(category, e);
      }}
      style={{ background: `linear-gradient(135deg, ${color}1f, transparent 60%), var(--bg-card)` }}
    >
      <div className="category-card__head">
        <span className="qs-dot" style={{ background: color }} />
        <span className="category-card__name">{category.name}</span>
        {profileCount > 0 && (
          <button
            className="category-card__json"
            title={plural(profileCount, "JSON profile")}
            onClick={(e) => {
              e.stopPropagation();
              onOpenProfiles(category);
            }}
          >
            JSON
          </button>
        )}
      </div>
      <div className={`category-card__avatars category-card__avatars--${Math.min(3, topChannels.length || 1)}`}>
        {channels && channelCount === 0 ? (
          <span className="qs-muted qs-small">No channels</span>
        ) : avatarsPending || !channels ? (
          Array.from({ length: Math.min(3, Math.max(1, channelCount)) }, (_, i) => (
            <span key={i} className="skeleton skeleton--circle category-card__placeholder" />
          ))
        ) : (
          topChannels.map((ch) => (
            <ChannelAvatar
              key={ch.id}
              className="category-card__avatar"
              src={ch.profile_picture}
              name={ch.name}
              channelId={ch.id}
              size={topChannels.length === 1 ? "xl" : "lg"}
              preloadedAvatar={avatars[ch.id]}
              cacheChecked={avatarsChecked}
              eager
            />
          ))
        )}
      </div>
      <div className="category-card__foot">
        <span>{plural(count, "script")}</span>
        <span className="qs-muted">{stats?.last_scraped ? shortDate(stats.last_scraped) : "No scripts yet"}</span>
      </div>
    </div>
  );
});
