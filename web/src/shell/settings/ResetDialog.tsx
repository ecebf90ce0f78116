import { Check } from "lucide-react";
import { DialogFrame } from "../widgets/DialogFrame";

export function ResetDialog({
  open,
  resetting,
  onCancel,
  onConfirm,
}: {
  open: boolean;
  resetting: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  if (!open) return null;
  return (
    <DialogFrame labelledBy="reset-title" onClose={onCancel} busy={resetting}>
        <h2 id="reset-title">Confirm Data Reset</h2>
        <p>This will permanently delete all your local data including:</p>
        <ul className="modal-list">
          <li>Saved channels and categories</li>
          <li>Scraped scripts and rewrite history</li>
          <li>Generated ideas and activity log</li>
        </ul>
        <p className="modal-keep">
          <Check size={14} /> Your vault entries will be preserved
        </p>
        <div className="modal-actions">
          <button className="btn btn--ghost" disabled={resetting} onClick={onCancel}>
            Cancel
          </button>
          <button className="btn btn--danger" disabled={resetting} onClick={onConfirm}>
            {resetting ? (
              <>
                <span className="qv-spinner" aria-hidden="true" /> Resetting...
              </>
            ) : (
              "Yes, Reset Everything"
            )}
          </button>
        </div>
    </DialogFrame>
  );
}
