import type { CategorySummary, VaultEntryRow } from "../data";
import { categoryColor } from "../shell/widgets/categoryColors";
import { DialogFrame } from "../shell/widgets/DialogFrame";

/** The categories to move one entry or a selection to, each with its number of entries. */
export function ChangeCategoryDialog({
  entries,
  categories,
  counts,
  onChoose,
  onClose,
}: {
  entries: VaultEntryRow[];
  categories: CategorySummary[];
  counts: Map<number, number>;
  onChoose: (categoryId: number | null) => void;
  onClose: () => void;
}) {
  return (
    <DialogFrame label="Change Category" onClose={onClose}>
      <h2>Change Category</h2>
      <p>{entries.length === 1 ? "Select a category" : `Moving ${entries.length} entries`}</p>
      <div className="vault-cat-options">
        <button type="button" className="vault-cat-option" onClick={() => onChoose(null)}>
          Uncategorized
        </button>
        {categories.map((c, i) => (
          <button key={c.id} type="button" className="vault-cat-option" onClick={() => onChoose(c.id)}>
            <span className="vault-dot" style={{ background: categoryColor(c.color, i) }} />
            {c.name}
            <span className="vault-cat-option__count">{counts.get(c.id) ?? 0}</span>
          </button>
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
