import { Archive, Braces, Download, Mic, Vault, Wand2, X } from "lucide-react";
import type { ReactNode } from "react";
import {
  ACTIVITY_LIMIT,
  useClearAllActivity,
  useDeleteActivityEntry,
  usePipelineStats,
  useRecentActivity,
  type ActivityRow,
} from "../data";
import { listPhase } from "../shell/widgets/listPhase";
import { formatTimeAgo } from "./scriptText";

const ICONS: Record<string, ReactNode> = {
  scrape: <Download size={14} />,
  rewrite: <Wand2 size={14} />,
  voicelab: <Mic size={14} />,
  vault: <Vault size={14} />,
  json_profile: <Braces size={14} />,
};

export function RecentActivity({ onOpen }: { onOpen: (row: ActivityRow) => void }) {
  const activity = useRecentActivity(ACTIVITY_LIMIT);
  const clearAll = useClearAllActivity();
  const dismiss = useDeleteActivityEntry();
  const rows = activity.data ?? [];
  const phase = listPhase(activity.data, activity.isLoading);
  return (
    <section className="qs-card">
      <div className="qs-card__head">
        <h3>Recent Activity</h3>
        {rows.length > 0 && (
          <button className="link-button qs-small" onClick={() => clearAll.mutate()}>
            Clear All
          </button>
        )}
      </div>
      {phase === "loading" ? (
        <ul className="activity-list" aria-busy="true">
          {[0, 1, 2].map((i) => (
            <li key={i} className="skeleton activity-row__placeholder" />
          ))}
        </ul>
      ) : phase === "empty" ? (
        <p className="qs-muted qs-small qs-empty-line">No activity yet</p>
      ) : (
        <ul className="activity-list">
          {rows.map((row) => (
            <li key={row.id} className="activity-row" data-testid="activity-row" onClick={() => onOpen(row)}>
              <span className={`activity-row__icon activity-row__icon--${row.activity_type}`}>{ICONS[row.activity_type]}</span>
              <span className="activity-row__text">{row.description}</span>
              <span className="qs-muted qs-small activity-row__time">{formatTimeAgo(row.created_at)}</span>
              <button
                className="qs-icon-button activity-row__dismiss"
                aria-label="Dismiss"
                onClick={(e) => {
                  e.stopPropagation();
                  dismiss.mutate(row.id);
                }}
              >
                <X size={13} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function Pipeline({ waitingFilter, onToggleWaiting }: { waitingFilter: boolean; onToggleWaiting: () => void }) {
  const stats = usePipelineStats().data;
  return (
    <section className="qs-card">
      <div className="qs-card__head">
        <h3>Pipeline</h3>
      </div>
      <button
        className={waitingFilter ? "pipeline-row pipeline-row--toggle active" : "pipeline-row pipeline-row--toggle"}
        aria-pressed={waitingFilter}
        onClick={onToggleWaiting}
      >
        <Wand2 size={15} />
        <span>Waiting to be rewritten</span>
        <strong>{stats?.waitingToRewrite ?? 0}</strong>
      </button>
      <div className="pipeline-row">
        <Mic size={15} />
        <span>Waiting for VoiceLab</span>
        <strong>{stats?.waitingToVoiceLab ?? 0}</strong>
      </div>
      <div className="pipeline-row">
        <Archive size={15} />
        <span>Scripts in Vault</span>
        <strong>{stats?.inVault ?? 0}</strong>
      </div>
    </section>
  );
}
