import { useState } from "react";
import { CATEGORY_COLORS } from "../shell/widgets/categoryColors";
import { DialogFrame } from "../shell/widgets/DialogFrame";

export function RenameCategoryDialog({
  name,
  onSave,
  onClose,
}: {
  name: string;
  onSave: (name: string) => void;
  onClose: () => void;
}) {
  const [text, setText] = useState(name);
  const save = () => {
    const trimmed = text.trim();
    if (!trimmed) onClose();
    else onSave(trimmed);
  };
  return (
    <DialogFrame
        label="Rename Category"
        onClose={onClose}
        dismissible={text === name}
        as="form"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <h2>Rename Category</h2>
        <input className="input qr-dialog-input" autoFocus value={text} onChange={(e) => setText(e.target.value)} aria-label="Category name" />
        <div className="modal-actions">
          <button type="button" className="btn btn--ghost" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn btn--primary">
            Save
          </button>
        </div>
    </DialogFrame>
  );
}

export function ColourDialog({
  current,
  onChoose,
  onClose,
}: {
  current: string | null;
  onChoose: (color: string) => void;
  onClose: () => void;
}) {
  return (
    <DialogFrame label="Choose Colour" onClose={onClose}>
        <h2>Choose Colour</h2>
        <div className="qr-colour-grid">
          {CATEGORY_COLORS.map((color) => (
            <button
              key={color}
              type="button"
              aria-label={color}
              className={current?.toLowerCase() === color.toLowerCase() ? "qr-colour-swatch qr-colour-swatch--current" : "qr-colour-swatch"}
              style={{ background: color }}
              onClick={() => onChoose(color)}
            />
          ))}
        </div>
        <div className="modal-actions">
          <button type="button" className="btn btn--ghost" onClick={onClose}>
            Cancel
          </button>
        </div>
    </DialogFrame>
  );
}
