import { Copy, Download, Pause, Play, SkipBack, SkipForward, X } from "lucide-react";
import { useRef } from "react";
import type { VaultEntryRow } from "../data";
import { DialogFrame } from "../shell/widgets/DialogFrame";
import type { VaultPlayer } from "./useVaultPlayer";
import { createdMs, formatEntryDate, wordCount } from "./vaultMath";

const formatClock = (seconds: number) => {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

/** One entry's whole script, with its audio player and the copy, rename and download buttons. */
export function FullScriptView({
  entry,
  player,
  onClose,
  onCopy,
  onRename,
  onDownload,
}: {
  entry: VaultEntryRow;
  player: VaultPlayer;
  onClose: () => void;
  onCopy: () => void;
  onRename: () => void;
  onDownload: () => void;
}) {
  const mine = player.playingId === entry.id;
  const bar = useRef<HTMLDivElement>(null);
  const width = !mine || player.duration === 0 ? 0 : player.animating ? 100 : (player.currentTime / player.duration) * 100;
  const transition = mine && player.animating ? `width ${Math.max(0, player.duration - player.currentTime)}s linear` : "none";
  return (
    <DialogFrame label={entry.title} onClose={onClose} className="modal-card vault-full">
      <button type="button" className="vault-full__close" aria-label="Close" onClick={onClose}>
        <X size={18} />
      </button>
      <h2>{entry.title}</h2>
      <div className="vault-full__meta">
        {formatEntryDate(createdMs(entry), "long")} • {wordCount(entry.script_text)} words
        {entry.posted ? " • Posted" : ""}
      </div>
      {entry.audio_filename && (
        <div className="vault-player">
          <button
            type="button"
            className="vault-player__play"
            aria-label={mine && !player.paused ? "Pause" : "Play"}
            onClick={() => void player.toggle(entry.id, entry.audio_filename!)}
          >
            {mine && !player.paused ? <Pause size={16} /> : <Play size={16} />}
          </button>
          <button type="button" className="vl-icon" title="Skip back 10s" aria-label="Skip back 10s" onClick={() => mine && player.seek(entry.id, Math.max(0, player.currentTime - 10))}>
            <SkipBack size={14} />
          </button>
          <div
            ref={bar}
            className="vault-player__bar"
            onClick={(e) => {
              const rect = bar.current?.getBoundingClientRect();
              if (!mine || !rect) return;
              player.seek(entry.id, ((e.clientX - rect.left) / rect.width) * player.duration);
            }}
          >
            <div style={{ width: `${width}%`, transition }} />
          </div>
          <button
            type="button"
            className="vl-icon"
            title="Skip forward 10s"
            aria-label="Skip forward 10s"
            onClick={() => mine && player.seek(entry.id, Math.min(player.duration, player.currentTime + 10))}
          >
            <SkipForward size={14} />
          </button>
          <span className="vault-player__time">
            {mine ? formatClock(player.currentTime) : "0:00"} / {mine ? formatClock(player.duration) : "--:--"}
          </span>
        </div>
      )}
      <div className="vault-full__script">{entry.script_text}</div>
      <div className="modal-actions">
        <button type="button" className="btn btn--ghost" onClick={onCopy}>
          <Copy size={14} /> Copy Script
        </button>
        <button type="button" className="btn btn--ghost" onClick={onRename}>
          Rename
        </button>
        {entry.audio_filename && (
          <button type="button" className="btn btn--primary" onClick={onDownload}>
            <Download size={14} /> Download MP3
          </button>
        )}
      </div>
    </DialogFrame>
  );
}
