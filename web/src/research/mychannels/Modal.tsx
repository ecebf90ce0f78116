import { X } from "lucide-react";
import type { ReactNode } from "react";
import { DialogFrame } from "../../shell/widgets/DialogFrame";

/**
 * A centred panel over a dimmed backdrop; × closes it, and so do Escape and a click on the backdrop
 * unless `busy` or not `dismissible` (the user typed something into it).
 */
export function Modal({
  label,
  onClose,
  blur,
  busy,
  dismissible,
  children,
}: {
  label: string;
  onClose: () => void;
  blur?: boolean;
  busy?: boolean;
  dismissible?: boolean;
  children: ReactNode;
}) {
  return (
    <DialogFrame label={label} onClose={onClose} busy={busy} dismissible={dismissible} backdropClassName={`mc-backdrop${blur ? " mc-backdrop--blur" : ""}`} className="mc-dialog">
      <button type="button" className="mc-close" aria-label="Close" onClick={onClose}>
        <X size={18} />
      </button>
      {children}
    </DialogFrame>
  );
}
