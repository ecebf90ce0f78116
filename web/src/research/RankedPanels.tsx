import type { ChannelRow } from "../data";
import { ChannelAvatar } from "../shell/widgets/ChannelAvatar";
import { useAvatarsChecked } from "./avatarsChecked";
import { categoryColor } from "../shell/widgets/categoryColors";
import { formatCount } from "../shell/widgets/utils";
import type { CategoryStats, GrowthMetric, GrowthRow, TopChannels } from "./researchStats";
import { formatPercent, roundHalfUp, UNCATEGORIZED } from "./researchStats";

const MEDALS = ["🥇", "🥈", "🥉"];
const rank = (i: number) => MEDALS[i] ?? String(i + 1);
const channelCount = (n: number) => `${n} channel${n === 1 ? "" : "s"}`;

/** The Research page's loading style for a list of rows. */
export function PlaceholderRows({ count = 5 }: { count?: number }) {
  return (
    <>
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="rank-row skeleton skeleton--slide" style={{ height: 44 }} />
      ))}
    </>
  );
}

function Panel({ title, subtitle, children, extra }: { title: string; subtitle: string; children: React.ReactNode; extra?: React.ReactNode }) {
  return (
    <section className="research-card rank-panel" aria-label={title}>
      <header className="rank-panel__head">
        <div>
          <h3>{title}</h3>
          <p className="qr-muted qr-small">{subtitle}</p>
        </div>
        {extra}
      </header>
      <div className="rank-panel__rows">{children}</div>
    </section>
  );
}

export interface AvatarLookup {
  avatars: Record<string, string>;
}

function CategoryBadge({ stats, avatars }: { stats: CategoryStats; avatars: Record<string, string> }) {
  const color = categoryColor(stats.category.color, stats.index);
  const top = stats.topChannel;
  const checked = useAvatarsChecked();
  if (top) {
    return <ChannelAvatar size="sm" name={top.name} channelId={top.id} src={top.profile_picture} preloadedAvatar={avatars[top.id]} cacheChecked={checked} />;
  }
  return (
    <span className="qr-initial-disc" style={{ background: color }}>
      {stats.category.name.charAt(0).toUpperCase()}
    </span>
  );
}

/** Rank, picture, colour dot, name and channel count of a category row. */
function CategoryRowHead({ stats, position, avatars }: { stats: CategoryStats; position: number; avatars: Record<string, string> }) {
  return (
    <>
      <span className="rank-row__rank">{rank(position)}</span>
      <CategoryBadge stats={stats} avatars={avatars} />
      <span className="qr-dot" style={{ background: categoryColor(stats.category.color, stats.index) }} />
      <span className="rank-row__name">
        {stats.category.name}
        <span className="qr-muted qr-small">{channelCount(stats.channelCount)}</span>
      </span>
    </>
  );
}

export function TopCategoriesPanel({
  rows,
  days,
  loading,
  avatars,
  onOpen,
}: {
  rows: CategoryStats[];
  days: number;
  loading: boolean;
  avatars: Record<string, string>;
  onOpen: (id: number) => void;
}) {
  return (
    <Panel title="Top Performing Categories" subtitle={`Based on average views per channel over the last ${days} days`}>
      {loading ? (
        <PlaceholderRows />
      ) : rows.length === 0 ? (
        <p className="qr-muted qr-empty-line">No category data yet</p>
      ) : (
        rows.map((s, i) => (
          <button key={s.category.id} type="button" className="rank-row" onClick={() => onOpen(s.category.id)}>
            <CategoryRowHead stats={s} position={i} avatars={avatars} />
            <span className="rank-row__value">{formatCount(roundHalfUp(s.avgViewsPerChannel))}</span>
          </button>
        ))
      )}
    </Panel>
  );
}

export function TopChannelsPanel({
  top,
  days,
  loading,
  avatars,
  onOpen,
}: {
  top: TopChannels;
  days: number;
  loading: boolean;
  avatars: Record<string, string>;
  onOpen: (id: string) => void;
}) {
  const checked = useAvatarsChecked();
  return (
    <Panel
      title="Top Performing Channels"
      subtitle={top.bySubscribers && top.rows.length > 0 ? "Sorted by subscriber count" : `Based on total views in the last ${days} days`}
    >
      {loading ? (
        <PlaceholderRows />
      ) : top.rows.length === 0 ? (
        <p className="qr-muted qr-empty-line">No channels tracked yet</p>
      ) : (
        top.rows.map(({ channel, value }, i) => (
          <button key={channel.id} type="button" className="rank-row" onClick={() => onOpen(channel.id)}>
            <span className="rank-row__rank">{rank(i)}</span>
            <ChannelAvatar size="sm" name={channel.name} channelId={channel.id} src={channel.profile_picture} preloadedAvatar={avatars[channel.id]} cacheChecked={checked} />
            <span className="rank-row__name">{channel.name}</span>
            <span className="rank-row__value">{top.bySubscribers ? `${formatCount(value)} subs` : formatCount(value)}</span>
          </button>
        ))
      )}
    </Panel>
  );
}

const tone = (value: number) => (value > 0 ? "qr-positive" : value < 0 ? "qr-negative" : "");

export function GrowingCategoriesPanel({
  rows,
  growthDays,
  loading,
  avatars,
  onOpen,
}: {
  rows: CategoryStats[];
  growthDays: number;
  loading: boolean;
  avatars: Record<string, string>;
  onOpen: (id: number) => void;
}) {
  return (
    <Panel title="Fastest Growing Categories" subtitle={`Comparing last ${growthDays} days vs previous ${growthDays} days`}>
      {loading ? (
        <PlaceholderRows />
      ) : rows.length === 0 ? (
        <p className="qr-muted qr-empty-line">Not enough data yet</p>
      ) : (
        rows.map((s, i) => {
          const change = roundHalfUp(s.viewsChange);
          return (
            <button key={s.category.id} type="button" className={i < 3 ? "rank-row rank-row--lead" : "rank-row"} onClick={() => onOpen(s.category.id)}>
              <CategoryRowHead stats={s} position={i} avatars={avatars} />
              <span className={`rank-row__value ${tone(s.growthPercent)}`}>
                {formatPercent(s.growthPercent)}
                <span className="qr-small">{`${change < 0 ? "-" : "+"}${formatCount(Math.abs(change))}`}</span>
              </span>
            </button>
          );
        })
      )}
    </Panel>
  );
}

export function GrowingChannelsPanel({
  rows,
  growthDays,
  loading,
  metric,
  onMetric,
  avatars,
  firstCategory,
  onOpen,
}: {
  rows: GrowthRow[];
  growthDays: number;
  loading: boolean;
  metric: GrowthMetric;
  onMetric: (m: GrowthMetric) => void;
  avatars: Record<string, string>;
  firstCategory: (channel: ChannelRow) => { name: string; color: string };
  onOpen: (id: string) => void;
}) {
  const checked = useAvatarsChecked();
  const metricSwitch = (
    <div className="qr-segmented qr-segmented--small" role="group" aria-label="Growth metric">
      {(["views", "subscribers"] as const).map((m) => (
        <button key={m} type="button" aria-pressed={metric === m} className={metric === m ? "active" : ""} onClick={() => onMetric(m)}>
          {m === "views" ? "Views" : "Subscribers"}
        </button>
      ))}
    </div>
  );
  return (
    <Panel title="Fastest Growing" subtitle={`Comparing last ${growthDays} days vs previous ${growthDays} days`} extra={metricSwitch}>
      {loading ? (
        <PlaceholderRows />
      ) : rows.length === 0 ? (
        <p className="qr-muted qr-empty-line">Not enough data yet</p>
      ) : (
        rows.map((row, i) => {
          const cat = firstCategory(row.channel) ?? UNCATEGORIZED;
          return (
            <button key={row.channel.id} type="button" className={i < 3 ? "rank-row rank-row--lead" : "rank-row"} onClick={() => onOpen(row.channel.id)}>
              <span className="rank-row__rank">{rank(i)}</span>
              <ChannelAvatar size="sm" name={row.channel.name} channelId={row.channel.id} src={row.channel.profile_picture} preloadedAvatar={avatars[row.channel.id]} cacheChecked={checked} />
              <span className="rank-row__name">
                {row.channel.name}
                <span className="qr-muted qr-small">
                  <span className="qr-dot" style={{ background: cat.color }} /> {cat.name}
                </span>
              </span>
              <span className={`rank-row__value ${row.percent === null ? "qr-positive" : tone(row.percent)}`}>
                {row.percent === null ? "New" : formatPercent(row.percent)}
                <span className="qr-small">{`${row.recent > 0 ? "+" : ""}${formatCount(row.recent)}${metric === "views" ? " views" : " subs"}`}</span>
              </span>
            </button>
          );
        })
      )}
    </Panel>
  );
}
