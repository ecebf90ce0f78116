import { Check } from "lucide-react";
import { useState } from "react";
import type { CategorySummary } from "../data";
import { categoryColor } from "../shell/widgets/categoryColors";
import { DialogFrame } from "../shell/widgets/DialogFrame";

export function SaveChannelDialog({
  categories,
  saving,
  onSave,
  onClose,
}: {
  categories: CategorySummary[];
  saving: boolean;
  onSave: (chosen: number[], newName: string | null) => void;
  onClose: () => void;
}) {
  const [chosen, setChosen] = useState<number[]>([]);
  const [name, setName] = useState("");
  const trimmed = name.trim();
  const toggle = (id: number) => setChosen((list) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]));
  return (
    <DialogFrame onClose={onClose} label="Save Channel" busy={saving} dismissible={chosen.length === 0 && name === ""}>
      <h2>Save Channel</h2>
      <p className="qr-muted">Select a category for this channel or create a new one.</p>
      {categories.length > 0 && (
        <>
          <p className="qr-dialog-label">Select category:</p>
          <div className="category-toggles">
            {categories.map((c, i) => (
              <button
                key={c.id}
                type="button"
                aria-pressed={chosen.includes(c.id)}
                className={chosen.includes(c.id) ? "category-toggle category-toggle--on" : "category-toggle"}
                onClick={() => toggle(c.id)}
              >
                <span className="qr-dot" style={{ background: categoryColor(c.color, i) }} />
                {c.name}
                {chosen.includes(c.id) && <Check size={14} />}
              </button>
            ))}
          </div>
        </>
      )}
      <p className="qr-dialog-label">Or create a new category:</p>
      <input className="input qr-dialog-input" placeholder="New category name" value={name} onChange={(e) => setName(e.target.value)} />
      <div className="modal-actions">
        <button type="button" className="btn btn--ghost" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn--primary" disabled={(chosen.length === 0 && !trimmed) || saving} onClick={() => onSave(chosen, trimmed || null)}>
          {saving ? "Saving..." : "Save Channel"}
        </button>
      </div>
    </DialogFrame>
  );
}

export function AssignCategoryDialog({
  categories,
  onConfirm,
  onClose,
}: {
  categories: CategorySummary[];
  onConfirm: (categoryId: number | null, newName: string | null) => void;
  onClose: () => void;
}) {
  const [chosen, setChosen] = useState<number | null>(null);
  const [name, setName] = useState("");
  const trimmed = name.trim();
  const ready = chosen !== null || !!trimmed;
  return (
    <DialogFrame onClose={onClose} label="Assign a Category to Scrape" dismissible={chosen === null && name === ""}>
      <h2>Assign a Category to Scrape</h2>
      <p className="qr-muted">Select or create a category for this channel to organize your scripts.</p>
      {categories.length > 0 ? (
        <>
          <p className="qr-dialog-label">Select category:</p>
          <div className="category-toggles" role="radiogroup">
            {categories.map((c, i) => (
              <button
                key={c.id}
                type="button"
                role="radio"
                aria-checked={chosen === c.id}
                className={chosen === c.id ? "category-toggle category-toggle--on" : "category-toggle"}
                onClick={() => {
                  setChosen(c.id);
                  setName("");
                }}
              >
                <span className="qr-dot" style={{ background: categoryColor(c.color, i) }} />
                {c.name}
              </button>
            ))}
          </div>
          <p className="qr-dialog-label">Or create new:</p>
        </>
      ) : (
        <p className="qr-dialog-label">Create a category:</p>
      )}
      <input
        className="input qr-dialog-input"
        placeholder="New category name"
        value={name}
        onChange={(e) => {
          setName(e.target.value);
          if (e.target.value.trim()) setChosen(null);
        }}
      />
      {!ready && <p className="qr-muted qr-small">Select or create a category to continue</p>}
      <div className="modal-actions">
        <button type="button" className="btn btn--ghost" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn--primary" disabled={!ready} onClick={() => onConfirm(trimmed ? null : chosen, trimmed || null)}>
          Confirm &amp; Scrape
        </button>
      </div>
    </DialogFrame>
  );
}
