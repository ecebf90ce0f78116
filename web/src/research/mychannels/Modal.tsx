import { X } from "lucide-react";
import type { ReactNode } from "react";
import { DialogFrame } from "../../shell/widgets/DialogFrame";

/** A centred panel over a dimmed backdrop; × closes it, and so do Escape and a click on the backdrop unless `busy`. */
export function Modal({
  label,
  onClose,
  blur,
  busy,
  children,
}: {
  label: string;
  onClose: () => void;
  blur?: boolean;
  busy?: boolean;
  children: ReactNode;
}) {
  return (
    <DialogFrame label={label} onClose={onClose} busy={busy} backdropClassName={`mc-backdrop${blur ? " mc-backdrop--blur" : ""}`} className="mc-dialog">
      <button type="button" className="mc-close" aria-label="Close" onClick={onClose}>
        <X size={18} />
      </button>
      {children}
    </DialogFrame>
  );
}
