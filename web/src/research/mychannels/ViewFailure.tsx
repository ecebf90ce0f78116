import { AlertTriangle } from "lucide-react";

/** A failure in the place of what could not be loaded, with a way to ask again. */
export function ViewFailure({ title, text, onRetry, compact }: { title: string; text: string; onRetry: () => void; compact?: boolean }) {
  return (
    <div className={`mc-failure${compact ? " mc-failure--compact" : ""}`} role="alert" data-testid="mc-failure">
      <AlertTriangle size={compact ? 22 : 28} className="mc-red" />
      <h3>{title}</h3>
      <p className="qr-muted qr-small">{text}</p>
      <button type="button" className="btn btn--outline" onClick={onRetry}>
        Retry
      </button>
    </div>
  );
}
