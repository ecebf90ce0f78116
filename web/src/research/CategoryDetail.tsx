import { ArrowLeft } from "lucide-react";
import type { MouseEvent } from "react";
import { Area, AreaChart, ResponsiveContainer } from "recharts";
import type { CategorySummary, ChannelRow } from "../data";
import { SkeletonText } from "../shell/Skeletons";
import { ChannelAvatar } from "../shell/widgets/ChannelAvatar";
import { useAvatarsChecked } from "./avatarsChecked";
import { MoreOptionsButton } from "../shell/widgets/ContextMenu";
import { listPhase } from "../shell/widgets/listPhase";
import { HISTORY_LOADING, NONE_PENDING } from "./ChannelsPanel";
import { PlaceholderRows } from "./RankedPanels";
import { resolveCssColor } from "../shell/widgets/utils";
import { useTheme } from "../shell/theme/useTheme";
import type { History } from "./researchStats";
import { detailRowFigures } from "./researchStats";
import { formatCount } from "../shell/widgets/utils";

function accentColor(): string {
  const value = resolveCssColor("var(--accent)");
  return value.startsWith("var(") ? "#9333EA" : value;
}

function Sparkline({ values }: { values: number[] }) {
  useTheme(); // the accent follows the theme
  const color = accentColor();
  return (
    <div className="qr-sparkline">
      <ResponsiveContainer width="100%" height={32}>
        <AreaChart data={values.map((v, i) => ({ i, v }))} margin={{ top: 2, right: 0, bottom: 2, left: 0 }}>
          <Area type="monotone" dataKey="v" stroke={color} fill={color} fillOpacity={0.2} strokeWidth={1.5} isAnimationActive={false} />
        </AreaChart>
      </ResponsiveContainer>
    </div>
  );
}

export function CategoryDetail({
  category,
  color,
  channels,
  loading,
  history,
  pending = NONE_PENDING,
  avatars,
  onBack,
  onOpen,
  onMenu,
}: {
  category: CategorySummary;
  color: string;
  channels: ChannelRow[];
  loading: boolean;
  history: History;
  /** channels whose view history is on its way */
  pending?: ReadonlySet<string>;
  avatars: Record<string, string>;
  onBack: () => void;
  onOpen: (id: string) => void;
  onMenu: (e: MouseEvent, channel: ChannelRow) => void;
}) {
  const checked = useAvatarsChecked();
  return (
    <section className="research-card category-detail">
      <header className="category-detail__head">
        <button type="button" className="qr-icon-button" aria-label="Back" onClick={onBack}>
          <ArrowLeft size={18} />
        </button>
        <span className="qr-dot qr-dot--large" style={{ background: color }} />
        <h2>{category.name}</h2>
        <span className="qr-muted">{`${channels.length} channel${channels.length === 1 ? "" : "s"}`}</span>
      </header>
      {listPhase(channels, loading) === "loading" ? (
        <div className="detail-rows" aria-busy="true">
          <PlaceholderRows count={3} />
        </div>
      ) : channels.length === 0 ? (
        <p className="qr-muted qr-empty-line">No channels in this category</p>
      ) : (
        <div className="detail-rows">
          {channels.map((channel) => {
            const figures = detailRowFigures(history[channel.id]);
            return (
              <div
                key={channel.id}
                role="button"
                tabIndex={0}
                className="detail-row"
                onClick={() => onOpen(channel.id)}
                onKeyDown={(e) => e.key === "Enter" && onOpen(channel.id)}
                onContextMenu={(e) => onMenu(e, channel)}
              >
                <ChannelAvatar size="md" name={channel.name} channelId={channel.id} src={channel.profile_picture} preloadedAvatar={avatars[channel.id]} cacheChecked={checked} />
                <span className="detail-row__name">{channel.name}</span>
                {figures ? (
                  <>
                    <Sparkline values={figures.spark} />
                    <span className="detail-row__value">{`${formatCount(figures.avg)} avg views/day`}</span>
                  </>
                ) : pending.has(channel.id) ? (
                  <>
                    <span className="qr-sparkline" />
                    <SkeletonText className="detail-row__value" width={96} label={HISTORY_LOADING} />
                  </>
                ) : (
                  <>
                    <span className="qr-sparkline qr-muted qr-small">No data</span>
                    <span className="detail-row__value">No data</span>
                  </>
                )}
                <MoreOptionsButton onClick={(e) => onMenu(e, channel)} />
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}
