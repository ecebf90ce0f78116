import { Archive, Search, X } from "lucide-react";
import type { VaultListing } from "./useVaultListing";
import type { SortMode } from "./vaultMath";

const SORT_MODES: SortMode[] = ["newest", "oldest", "alphabetical"];

/** The page's head: the title, the archive switch and, over the live entries, search and order. */
export function VaultToolbar({ listing }: { listing: VaultListing }) {
  const { archiveView, archived, archivedFetched, toggleArchiveView, search, setSearch, sort, setSort } = listing;
  return (
    <div className="vault-head">
      <h1>Vault</h1>
      <button
        type="button"
        className={archiveView ? "vault-archive-toggle vault-archive-toggle--on" : "vault-archive-toggle"}
        aria-pressed={archiveView}
        onClick={toggleArchiveView}
      >
        <Archive size={14} /> Archive{archivedFetched ? ` (${archived.length})` : ""}
      </button>
      {!archiveView && (
        <>
          <div className="vault-search">
            <Search size={14} />
            <input placeholder="Search titles and scripts..." value={search} onChange={(e) => setSearch(e.target.value)} />
            {search && (
              <button type="button" aria-label="Clear search" onClick={() => setSearch("")}>
                <X size={14} />
              </button>
            )}
          </div>
          <div className="vault-sort">
            {SORT_MODES.map((mode) => (
              <button key={mode} type="button" aria-pressed={sort === mode} className={sort === mode ? "vault-chip vault-chip--on" : "vault-chip"} onClick={() => setSort(mode)}>
                {mode.charAt(0).toUpperCase() + mode.slice(1)}
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
