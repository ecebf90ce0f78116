import { DialogFrame } from "./DialogFrame";

export function ConfirmModal({
  isOpen,
  onClose,
  onConfirm,
  title,
  message,
  confirmText = "Delete",
  cancelText = "Cancel",
  isLoading = false,
  variant = "danger",
}: {
  isOpen: boolean;
  onClose: () => void;
  onConfirm: () => void;
  title: string;
  message: string;
  confirmText?: string;
  cancelText?: string;
  isLoading?: boolean;
  variant?: "danger" | "warning" | "default";
}) {
  if (!isOpen) return null;
  const confirmClass = variant === "danger" ? "btn btn--danger" : variant === "warning" ? "btn btn--warning" : "btn btn--primary";
  return (
    <DialogFrame label={title} onClose={onClose} busy={isLoading}>
        <h2>{title}</h2>
        <p>{message}</p>
        <div className="modal-actions">
          <button className={confirmClass} disabled={isLoading} onClick={onConfirm}>
            {isLoading ? (
              <>
                <span className="qv-spinner" aria-hidden="true" /> Deleting...
              </>
            ) : (
              confirmText
            )}
          </button>
          <button className="btn btn--ghost" disabled={isLoading} onClick={onClose}>
            {cancelText}
          </button>
        </div>
    </DialogFrame>
  );
}
