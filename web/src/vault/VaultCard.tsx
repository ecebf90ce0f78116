import { Check, Music, Pause, Play } from "lucide-react";
import type { MouseEvent as ReactMouseEvent } from "react";
import type { VaultEntryRow } from "../data";
import { MoreOptionsButton } from "../shell/widgets/ContextMenu";
import { wordCount } from "./vaultMath";

const BARS = [0.45, 0.7, 0.55, 0.9, 0.6, 0.8, 0.4, 0.75, 0.95, 0.5, 0.65, 0.85, 0.45, 0.7, 0.6, 0.9, 0.5, 0.75, 0.55, 0.4];

/** One entry on the grid: title (or its rename field), category, words, audio and its four steps. */
export function VaultCard({
  entry,
  category,
  selected,
  selecting,
  playing,
  renamingText,
  onToggleSelect,
  onTogglePlay,
  onMenu,
  onRenameChange,
  onRenameSave,
  onRenameCancel,
  onToggleEdited,
  onTogglePosted,
}: {
  entry: VaultEntryRow;
  category: { name: string; color: string } | null;
  selected: boolean;
  /** Whether any entry is selected: every card then shows its tick box. */
  selecting: boolean;
  playing: boolean;
  /** The title being typed when this card is renamed, else null. */
  renamingText: string | null;
  onToggleSelect: () => void;
  onTogglePlay: () => void;
  onMenu: (x: number, y: number) => void;
  onRenameChange: (text: string) => void;
  onRenameSave: () => void;
  onRenameCancel: () => void;
  onToggleEdited: () => void;
  onTogglePosted: () => void;
}) {
  return (
    <div
      data-entry={entry.id}
      data-testid="vault-card"
      className={selected ? "vault-card vault-card--selected" : "vault-card"}
      onContextMenu={(e: ReactMouseEvent) => {
        e.preventDefault();
        onMenu(e.clientX, e.clientY);
      }}
    >
      <div className="vault-card__top">
        {(selected || selecting) && (
          <button
            type="button"
            role="checkbox"
            aria-checked={selected}
            aria-label="Select entry"
            className={selected ? "vault-check vault-check--on" : "vault-check"}
            onClick={onToggleSelect}
          >
            {selected && <Check size={12} />}
          </button>
        )}
        {entry.posted && !selecting ? <span className="vault-badge">Posted</span> : null}
        <span className="vault-card__spacer" />
        {entry.audio_filename && (
          <button type="button" className="vault-card__play" aria-label={playing ? "Pause audio" : "Play audio"} onClick={onTogglePlay}>
            {playing ? <Pause size={14} /> : <Play size={14} />}
          </button>
        )}
        <MoreOptionsButton
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            onMenu(r.right - 180, r.bottom + 5);
          }}
        />
      </div>
      {renamingText !== null ? (
        <div className="vault-rename">
          <input
            className="input"
            autoFocus
            value={renamingText}
            onChange={(e) => onRenameChange(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") onRenameSave();
              if (e.key === "Escape") onRenameCancel();
            }}
          />
          <button type="button" className="btn btn--primary" onClick={onRenameSave}>
            Save
          </button>
        </div>
      ) : (
        <h3 className="vault-card__title">{entry.title}</h3>
      )}
      <div className="vault-card__meta">
        {category && (
          <span className="vault-card__category">
            <span className="vault-dot" style={{ background: category.color }} />
            {category.name}
          </span>
        )}
        <span>{`${wordCount(entry.script_text)} words`}</span>
      </div>
      {entry.audio_filename ? (
        <div className={playing ? "vault-bars vault-bars--playing" : "vault-bars"} aria-hidden="true">
          {BARS.map((h, i) => (
            <span key={i} style={{ height: `${h * 100}%` }} />
          ))}
        </div>
      ) : (
        <div className="vault-noaudio">
          <Music size={12} /> No Audio
        </div>
      )}
      <div className="vault-progress">
        {[
          ["Script", true, null],
          ["Audio", !!entry.audio_filename, null],
          ["Edited", !!entry.edited, onToggleEdited],
          ["Posted", !!entry.posted, onTogglePosted],
        ].map(([label, lit, toggle]) => (
          <div key={label as string} className="vault-progress__step">
            <span className={lit ? "vault-progress__seg vault-progress__seg--lit" : "vault-progress__seg"} />
            {toggle ? (
              <button type="button" className="vault-progress__label" aria-pressed={!!lit} onClick={toggle as () => void}>
                {label as string}
              </button>
            ) : (
              <span className="vault-progress__label">{label as string}</span>
            )}
          </div>
        ))}
      </div>
    </div>
  );
}
