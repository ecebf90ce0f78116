import { ChevronLeft, ChevronRight, EyeOff, Plus, RefreshCw } from "lucide-react";
import type { MouseEvent } from "react";
import type { CategorySummary, ChannelRow } from "../data";
import { SkeletonText } from "../shell/Skeletons";
import { ChannelAvatar } from "../shell/widgets/ChannelAvatar";
import { useAvatarsChecked } from "./avatarsChecked";
import { CATEGORY_COLORS, categoryColor } from "../shell/widgets/categoryColors";
import { formatCount } from "../shell/widgets/utils";
import type { ChannelsByCategory, History, Range } from "./researchStats";
import { avgDailyViews, rankByAvgDailyViews } from "./researchStats";

export const CARDS_PER_PAGE = 8;
export const HISTORY_LOADING = "Loading view history";
export const NONE_PENDING: ReadonlySet<string> = new Set();
export type ChartMode = "channels" | "categories";

const channelCount = (n: number) => `${n} channel${n === 1 ? "" : "s"}`;

function Pager({ page, pages, onPage }: { page: number; pages: number; onPage: (p: number) => void }) {
  if (pages <= 1) return null;
  return (
    <div className="qr-pager">
      <button type="button" className="qr-icon-button" aria-label="Previous page" disabled={page === 0} onClick={() => onPage(page - 1)}>
        <ChevronLeft size={16} />
      </button>
      <span>
        {page + 1} / {pages}
      </span>
      <button type="button" className="qr-icon-button" aria-label="Next page" disabled={page >= pages - 1} onClick={() => onPage(page + 1)}>
        <ChevronRight size={16} />
      </button>
    </div>
  );
}

function PlaceholderCards() {
  return (
    <div className="card-grid">
      {Array.from({ length: CARDS_PER_PAGE }, (_, i) => (
        <div key={i} className="mini-card skeleton skeleton--slide" />
      ))}
    </div>
  );
}

function Podium({ channels, avatars }: { channels: ChannelRow[]; avatars: Record<string, string> }) {
  const checked = useAvatarsChecked();
  if (channels.length === 0) return <span className="qr-muted qr-small">No channels</span>;
  const [first, second, third] = channels;
  const avatar = (c: ChannelRow, cls: string) => (
    <ChannelAvatar key={c.id} className={cls} size="md" name={c.name} channelId={c.id} src={c.profile_picture} preloadedAvatar={avatars[c.id]} cacheChecked={checked} />
  );
  return (
    <div className={`podium podium--${channels.length}`}>
      {second && avatar(second, "podium__second")}
      {avatar(first, "podium__first")}
      {third && avatar(third, "podium__third")}
    </div>
  );
}

export function ChannelsPanel({
  mode,
  onMode,
  categories,
  byCategory,
  history,
  pending = NONE_PENDING,
  range,
  avatars,
  loading,
  refreshing,
  onRefresh,
  onAdd,
  page,
  onPage,
  hiddenFromGraph,
  hiddenFromChannelView,
  onOpenChannel,
  onChannelMenu,
  onOpenCategory,
  onCategoryMenu,
}: {
  mode: ChartMode;
  onMode: (m: ChartMode) => void;
  categories: CategorySummary[];
  byCategory: ChannelsByCategory;
  history: History;
  /** channels whose view history is on its way */
  pending?: ReadonlySet<string>;
  range: Range;
  avatars: Record<string, string>;
  loading: boolean;
  refreshing: boolean;
  onRefresh: () => void;
  onAdd: () => void;
  page: number;
  onPage: (p: number) => void;
  hiddenFromGraph: ReadonlySet<number>;
  hiddenFromChannelView: ReadonlySet<number>;
  onOpenChannel: (id: string) => void;
  onChannelMenu: (e: MouseEvent, channel: ChannelRow) => void;
  onOpenCategory: (id: number) => void;
  onCategoryMenu: (e: MouseEvent, category: CategorySummary) => void;
}) {
  const checked = useAvatarsChecked();
  const cards =
    mode === "channels"
      ? categories.flatMap((c) => (byCategory[c.id] ?? []).map((channel) => ({ key: `${c.id}-${channel.id}`, channel })))
      : [];
  const total = mode === "channels" ? cards.length : categories.length;
  const pages = Math.max(1, Math.ceil(total / CARDS_PER_PAGE));
  const current = Math.min(page, pages - 1);
  const start = current * CARDS_PER_PAGE;

  return (
    <section className="research-card channels-panel">
      <div className="channels-panel__head">
        <div className="qr-segmented" role="group" aria-label="Chart mode">
          {(["channels", "categories"] as const).map((m) => (
            <button key={m} type="button" aria-pressed={mode === m} className={mode === m ? "active" : ""} onClick={() => onMode(m)}>
              {m === "channels" ? "Channels" : "Categories"}
            </button>
          ))}
        </div>
        <div className="channels-panel__actions">
          <button
            type="button"
            className="qr-icon-button"
            title="Refresh all channel stats"
            aria-label="Refresh all channel stats"
            disabled={refreshing}
            onClick={onRefresh}
          >
            <RefreshCw size={16} className={refreshing ? "qr-spin" : undefined} />
          </button>
          <button type="button" className="btn btn--primary btn--small" onClick={onAdd}>
            <Plus size={16} /> Add
          </button>
        </div>
      </div>

      {mode === "channels" ? (
        cards.length === 0 && loading ? (
          <PlaceholderCards />
        ) : cards.length === 0 ? (
          <div className="qr-empty-block">
            <p>No channels yet</p>
            <p className="qr-muted qr-small">Add channels to your categories</p>
          </div>
        ) : (
          <div className="card-grid">
            {cards.slice(start, start + CARDS_PER_PAGE).map(({ key, channel }, i) => {
              const avg = avgDailyViews(history[channel.id], range);
              return (
                <button
                  key={key}
                  type="button"
                  className="mini-card"
                  data-testid="channel-card"
                  onClick={() => onOpenChannel(channel.id)}
                  onContextMenu={(e) => onChannelMenu(e, channel)}
                >
                  <span className="mini-card__top">
                    <span className="qr-dot" style={{ background: CATEGORY_COLORS[(8 * current + i) % 10] }} />
                    <span className="mini-card__name">{channel.name}</span>
                  </span>
                  <ChannelAvatar size="md" name={channel.name} channelId={channel.id} src={channel.profile_picture} preloadedAvatar={avatars[channel.id]} cacheChecked={checked} />
                  {avg === null && pending.has(channel.id) ? (
                    <SkeletonText className="mini-card__value" width={56} label={HISTORY_LOADING} />
                  ) : (
                    <span className="mini-card__value">{avg === null ? "No data" : `${formatCount(avg)}/day`}</span>
                  )}
                </button>
              );
            })}
          </div>
        )
      ) : loading && (categories.length === 0 || !categories.every((c) => byCategory[c.id])) ? (
        // categories painted from the last visit wait for their channels, never showing "No channels"
        <PlaceholderCards />
      ) : categories.length === 0 ? (
        <div className="qr-empty-block">
          <p>No categories yet</p>
          <p className="qr-muted qr-small">Create one to organize your channels</p>
        </div>
      ) : (
        <div className="card-grid">
          {categories.slice(start, start + CARDS_PER_PAGE).map((category, i) => {
            const channels = byCategory[category.id] ?? [];
            const graphHidden = hiddenFromGraph.has(category.id);
            const viewHidden = hiddenFromChannelView.has(category.id);
            return (
              <button
                key={category.id}
                type="button"
                className={graphHidden || viewHidden ? "mini-card mini-card--dimmed" : "mini-card"}
                data-testid="category-card"
                onClick={() => onOpenCategory(category.id)}
                onContextMenu={(e) => onCategoryMenu(e, category)}
              >
                <span className="mini-card__top">
                  <span className="qr-dot" style={{ background: categoryColor(category.color, i) }} />
                  <span className="mini-card__name">{category.name}</span>
                  {graphHidden && (
                    <span title="Hidden from Category Graph" className="qr-hidden-mark">
                      <EyeOff size={12} />
                    </span>
                  )}
                  {viewHidden && (
                    <span title="Hidden from Channel View" className="qr-hidden-mark">
                      <EyeOff size={12} />
                    </span>
                  )}
                </span>
                <Podium channels={rankByAvgDailyViews(channels, history, range).slice(0, 3)} avatars={avatars} />
                <span className="mini-card__value qr-muted">{channelCount(channels.length)}</span>
              </button>
            );
          })}
        </div>
      )}
      <Pager page={current} pages={pages} onPage={onPage} />
    </section>
  );
}
