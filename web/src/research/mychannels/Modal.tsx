import { X } from "lucide-react";
import type { ReactNode } from "react";

/** A centred panel over a dimmed backdrop; a click on the backdrop or on × closes it. */
export function Modal({ label, onClose, blur, children }: { label: string; onClose: () => void; blur?: boolean; children: ReactNode }) {
  return (
    <div className={`mc-backdrop${blur ? " mc-backdrop--blur" : ""}`} onClick={onClose}>
      <div className="mc-dialog" role="dialog" aria-modal="true" aria-label={label} onClick={(e) => e.stopPropagation()}>
        <button type="button" className="mc-close" aria-label="Close" onClick={onClose}>
          <X size={18} />
        </button>
        {children}
      </div>
    </div>
  );
}
