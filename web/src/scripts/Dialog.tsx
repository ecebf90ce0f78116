import { X } from "lucide-react";
import type { ReactNode } from "react";
import { DialogFrame } from "../shell/widgets/DialogFrame";

/** A modal card with a title and a close button; a press beside it closes it too. */
export function Dialog({
  title,
  onClose,
  className,
  children,
}: {
  title: string;
  onClose: () => void;
  className?: string;
  children: ReactNode;
}) {
  return (
    <DialogFrame label={title} onClose={onClose} className={className ? `modal-card ${className}` : "modal-card"}>
        <button className="qs-icon-button qs-modal-close" aria-label="Close" onClick={onClose}>
          <X size={16} />
        </button>
        <h2>{title}</h2>
        {children}
    </DialogFrame>
  );
}
