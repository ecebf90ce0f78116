import { RotateCcw } from "lucide-react";
import type { VaultEntryRow } from "../data";
import { createdMs, formatEntryDate } from "./vaultMath";

/** The archived entries, each with Restore and Delete; placeholders while they load. */
export function ArchivedEntries({
  pending,
  archived,
  onRestore,
  onDelete,
}: {
  pending: boolean;
  archived: VaultEntryRow[];
  onRestore: (entry: VaultEntryRow) => void;
  onDelete: (entry: VaultEntryRow) => void;
}) {
  if (pending) {
    return (
      <div className="vault-archived" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <div key={i} className="skeleton vault-archived__placeholder" />
        ))}
      </div>
    );
  }
  if (archived.length === 0) return <p className="vault-empty">No archived entries</p>;
  return (
    <div className="vault-archived">
      <div className="vault-banner">Viewing archived entries</div>
      {archived.map((entry) => (
        <div key={entry.id} className="vault-archived__row" data-testid="archived-entry">
          <span className="vault-archived__title">{entry.title}</span>
          <span className="vault-archived__date">{formatEntryDate(createdMs(entry), "short")}</span>
          <button type="button" className="btn btn--ghost" onClick={() => onRestore(entry)}>
            <RotateCcw size={14} /> Restore
          </button>
          <button type="button" className="btn btn--ghost vault-archived__delete" onClick={() => onDelete(entry)}>
            Delete
          </button>
        </div>
      ))}
    </div>
  );
}
