import { Dialog } from "./Dialog";

/** Asks before a script goes to VoiceLab as it was scraped. */
export function NotRewrittenModal({
  onClose,
  onSendToRewrite,
  onSendAnyway,
}: {
  onClose: () => void;
  onSendToRewrite: () => void;
  onSendAnyway: () => void;
}) {
  return (
    <Dialog title="Not Rewritten" onClose={onClose}>
      <p>This script hasn't been rewritten yet. Raw scripts may not sound natural when spoken aloud.</p>
      <div className="modal-actions">
        <button className="btn btn--primary" onClick={onSendToRewrite}>
          Send to Rewrite
        </button>
        <button className="btn btn--outline" onClick={onSendAnyway}>
          Send Anyway
        </button>
      </div>
    </Dialog>
  );
}
