import { categoryColor } from "../shell/widgets/categoryColors";
import type { VaultListing } from "./useVaultListing";

/** One chip per category with its count, between "All" and (when there are any) "Uncategorized". */
export function VaultCategoryFilters({ listing }: { listing: VaultListing }) {
  const { category, setCategory, entries, categories, counts, uncategorized } = listing;
  return (
    <div className="vault-filters">
      <button type="button" className={category === "all" ? "vault-chip vault-chip--on" : "vault-chip"} onClick={() => setCategory("all")}>
        {`All (${entries.length})`}
      </button>
      {categories.map((c, i) => (
        <button key={c.id} type="button" className={category === c.id ? "vault-chip vault-chip--on" : "vault-chip"} onClick={() => setCategory(c.id)}>
          <span className="vault-dot" style={{ background: categoryColor(c.color, i) }} />
          {`${c.name} (${counts.get(c.id) ?? 0})`}
        </button>
      ))}
      {uncategorized > 0 && (
        <button type="button" className={category === "uncategorized" ? "vault-chip vault-chip--on" : "vault-chip"} onClick={() => setCategory("uncategorized")}>
          {`Uncategorized (${uncategorized})`}
        </button>
      )}
    </div>
  );
}
