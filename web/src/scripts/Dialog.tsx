import { X } from "lucide-react";
import type { ReactNode } from "react";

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
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className={className ? `modal-card ${className}` : "modal-card"} role="dialog" aria-modal="true" aria-label={title}>
        <button className="qs-icon-button qs-modal-close" aria-label="Close" onClick={onClose}>
          <X size={16} />
        </button>
        <h2>{title}</h2>
        {children}
      </div>
    </div>
  );
}
