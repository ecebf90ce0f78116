import { useMemo, useState } from "react";
import { useArchivedVaultEntries, useCategoriesWithVaultEntries, useVaultEntries, type VaultEntryRow } from "../data";
import { categoryColor } from "../shell/widgets/categoryColors";
import { filterAndSort, vaultStats, type CategoryFilter, type SortMode } from "./vaultMath";

/** The vault's lists as loaded, and the entries the filters, search and order leave on the page. */
export function useVaultListing() {
  const entriesQuery = useVaultEntries();
  const archivedQuery = useArchivedVaultEntries();
  const categoriesQuery = useCategoriesWithVaultEntries();

  const entries = useMemo(() => entriesQuery.data ?? [], [entriesQuery.data]);
  const archived = archivedQuery.data ?? [];
  const categories = useMemo(() => categoriesQuery.data ?? [], [categoriesQuery.data]);

  const [category, setCategory] = useState<CategoryFilter>("all");
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<SortMode>("newest");
  const [archiveView, setArchiveView] = useState(false);

  const shown = useMemo(() => filterAndSort(entries, { category, search, sort }), [entries, category, search, sort]);
  const stats = vaultStats(entries, categories, Date.now());
  const counts = useMemo(() => {
    const m = new Map<number, number>();
    for (const e of entries) if (e.category_id !== null) m.set(e.category_id, (m.get(e.category_id) ?? 0) + 1);
    return m;
  }, [entries]);
  const uncategorized = entries.filter((e) => e.category_id === null).length;
  const categoryOf = (e: VaultEntryRow) => {
    const index = categories.findIndex((c) => c.id === e.category_id);
    return index < 0 ? null : { ...categories[index], color: categoryColor(categories[index].color, index) };
  };

  const refetchArchived = () => void archivedQuery.refetch();
  const toggleArchiveView = () => {
    const next = !archiveView;
    setArchiveView(next);
    if (next) refetchArchived();
  };

  return {
    entries,
    entriesPending: entriesQuery.isPending,
    archived,
    archivedPending: archivedQuery.isPending,
    archivedFetched: archivedQuery.isFetched,
    refetchArchived,
    categories,
    category,
    setCategory,
    search,
    setSearch,
    sort,
    setSort,
    archiveView,
    toggleArchiveView,
    shown,
    stats,
    counts,
    uncategorized,
    categoryOf,
  };
}

export type VaultListing = ReturnType<typeof useVaultListing>;
