import type { MouseEvent } from "react";
import type { CategorySummary, ChannelRow } from "../data";
import { ChannelAvatar } from "../shell/widgets/ChannelAvatar";
import { categoryColor } from "../shell/widgets/categoryColors";
import { listPhase } from "../shell/widgets/listPhase";
import { PlaceholderRows } from "./RankedPanels";

export function ArchiveView({
  categories,
  channels,
  loading,
  onCategoryMenu,
  onChannelMenu,
}: {
  categories: CategorySummary[];
  channels: ChannelRow[];
  loading: boolean;
  onCategoryMenu: (e: MouseEvent, category: CategorySummary) => void;
  onChannelMenu: (e: MouseEvent, channel: ChannelRow) => void;
}) {
  const phase = listPhase([...categories, ...channels], loading);
  if (phase === "loading") {
    return (
      <section className="research-card" aria-busy="true">
        <PlaceholderRows count={3} />
      </section>
    );
  }
  if (phase === "empty") {
    return (
      <section className="research-card">
        <p className="qr-muted qr-empty-line">No archived items</p>
      </section>
    );
  }
  return (
    <div className="archive-view">
      {categories.length > 0 && (
        <section className="research-card">
          <h3>Archived Categories</h3>
          {categories.map((category, i) => (
            <div key={category.id} className="archive-row" onContextMenu={(e) => onCategoryMenu(e, category)}>
              <span className="qr-dot" style={{ background: categoryColor(category.color, i) }} />
              <span className="archive-row__name">{category.name}</span>
              <span className="qr-muted qr-small">Right-click for options</span>
            </div>
          ))}
        </section>
      )}
      {channels.length > 0 && (
        <section className="research-card">
          <h3>Archived Channels</h3>
          {channels.map((channel) => (
            <div key={channel.id} className="archive-row" onContextMenu={(e) => onChannelMenu(e, channel)}>
              <ChannelAvatar size="sm" name={channel.name} channelId={channel.id} src={channel.profile_picture} />
              <span className="archive-row__name">{channel.name}</span>
              <span className="qr-muted qr-small">Right-click for options</span>
            </div>
          ))}
        </section>
      )}
    </div>
  );
}
