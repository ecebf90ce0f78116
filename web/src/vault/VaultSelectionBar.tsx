/** The count of selected entries and what can be done with all of them. */
export function VaultSelectionBar({ count, onChangeCategory, onClear }: { count: number; onChangeCategory: () => void; onClear: () => void }) {
  return (
    <div className="vault-selection">
      <span>{`${count} selected`}</span>
      <span className="vault-selection__hint">Drag to select more, or right-click for actions</span>
      <button type="button" className="btn btn--ghost" onClick={onChangeCategory}>
        Change Category
      </button>
      <button type="button" className="btn btn--ghost" onClick={onClear}>
        Clear Selection
      </button>
    </div>
  );
}
