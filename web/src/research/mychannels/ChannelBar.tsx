import { Loader2, Plus, RefreshCw, X } from "lucide-react";
import type { MouseEvent } from "react";
import type { ConnectedChannel } from "../../data";
import { ChannelAvatar } from "../../shell/widgets/ChannelAvatar";
import { formatCount } from "../../shell/widgets/utils";
import { ANALYTICS_RANGES, type RangeKey } from "./myChannelsMath";

export function ChannelBar({
  channels,
  colorOf,
  selected,
  loading,
  refreshing,
  range,
  onSelect,
  onRemove,
  onColorMenu,
  onAdd,
  onRange,
  onRefresh,
}: {
  channels: ConnectedChannel[];
  colorOf: (id: string) => string;
  selected: string | null;
  loading: Set<string>;
  refreshing: boolean;
  range: RangeKey;
  onSelect: (view: string | null) => void;
  onRemove: (id: string) => void;
  onColorMenu: (e: MouseEvent, id: string) => void;
  onAdd: () => void;
  onRange: (range: RangeKey) => void;
  onRefresh: () => void;
}) {
  return (
    <div className="mc-bar">
      <div className="mc-bar__chips">
        {channels.length >= 2 && (
          <button type="button" className={`mc-chip${selected === null ? " mc-chip--active" : ""}`} onClick={() => onSelect(null)}>
            <span className="mc-chip__text">
              <strong>All Channels</strong>
              <span className="qr-muted qr-small">{channels.length} connected</span>
            </span>
          </button>
        )}
        {channels.map((c) => {
          const color = colorOf(c.id);
          const active = selected === c.id;
          return (
            <div
              key={c.id}
              role="button"
              tabIndex={0}
              data-testid={`mc-chip-${c.id}`}
              aria-label={c.name}
              className={`mc-chip${active ? " mc-chip--active" : ""}`}
              style={active ? { borderColor: `${color}80` } : undefined}
              onClick={() => onSelect(c.id)}
              onKeyDown={(e) => e.key === "Enter" && onSelect(c.id)}
              onContextMenu={(e) => onColorMenu(e, c.id)}
            >
              <span className="mc-chip__bar" style={{ background: color }} />
              <ChannelAvatar src={c.profile_picture} name={c.name} size="sm" />
              <span className="mc-chip__text">
                <strong>{c.name}</strong>
                <span className="qr-muted qr-small">{formatCount(c.subscriber_count ?? 0)} subs</span>
              </span>
              {loading.has(c.id) && <Loader2 className="spin" size={14} aria-label="Loading channel" />}
              <button
                type="button"
                className="mc-chip__remove"
                title="Remove channel"
                aria-label={`Remove ${c.name}`}
                onClick={(e) => {
                  e.stopPropagation();
                  onRemove(c.id);
                }}
              >
                <X size={12} />
              </button>
            </div>
          );
        })}
        <button type="button" className="mc-chip mc-chip--add" onClick={onAdd}>
          <Plus size={16} /> Add
        </button>
      </div>
      <div className="mc-bar__right">
        {loading.size > 0 && <span className="mc-pulse qr-small">Loading...</span>}
        <div className="qr-segmented" role="group" aria-label="Date range">
          {ANALYTICS_RANGES.map((r) => (
            <button key={r.key} type="button" aria-pressed={range === r.key} className={range === r.key ? "active" : ""} onClick={() => onRange(r.key)}>
              {r.label}
            </button>
          ))}
        </div>
        <button
          type="button"
          className="btn btn--ghost"
          aria-label="Refresh analytics"
          title="Refresh"
          disabled={refreshing || loading.size > 0}
          onClick={onRefresh}
        >
          <RefreshCw size={16} className={refreshing ? "spin" : undefined} />
        </button>
      </div>
    </div>
  );
}
