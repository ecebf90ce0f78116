import { useMutation, useQuery, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { getCategoriesWithVaultEntries } from "./categories";
import { deleteVaultAudio } from "./commands";
import { cancelLoads, editList, restoreSnapshots, takeSnapshots } from "./optimistic";
import { invalidateKeys, queryKeys } from "./queryKeys";
import type { VaultEntryInput, VaultEntryRow } from "./rows";
import { useManualQuery } from "./useManualQuery";
import {
  archiveVaultEntry,
  createVaultEntry,
  deleteVaultEntry,
  getArchivedVaultEntries,
  getVaultEntries,
  unarchiveVaultEntry,
  updateVaultEntriesCategory,
  updateVaultEntryAudio,
  updateVaultEntryCategory,
  updateVaultEntryEdited,
  updateVaultEntryPosted,
  updateVaultEntryTitle,
} from "./vault";

// Queries

export function useVaultEntries() {
  return useQuery({ queryKey: queryKeys.vaultEntries, queryFn: getVaultEntries });
}

export function useArchivedVaultEntries() {
  return useManualQuery(queryKeys.archivedVaultEntries, getArchivedVaultEntries);
}

export function useCategoriesWithVaultEntries() {
  return useQuery({ queryKey: queryKeys.categoriesWithVaultEntries, queryFn: getCategoriesWithVaultEntries });
}

// Changes

const ENTRY_LISTS: QueryKey[] = [
  queryKeys.vaultEntries,
  queryKeys.archivedVaultEntries,
  queryKeys.categoriesWithVaultEntries,
];

/**
 * The optimistic pattern: cancel loads, snapshot, edit the cached entries, run the operation,
 * put the snapshots back on failure, and refresh when settled so the database decides.
 */
function useOptimisticVaultChange<Args>(options: {
  run: (args: Args) => Promise<void>;
  cancel: QueryKey[];
  edit: { key: QueryKey; change: (list: VaultEntryRow[], args: Args) => VaultEntryRow[] }[];
  refresh: QueryKey[];
}) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: options.run,
    onMutate: async (args: Args) => {
      await cancelLoads(client, options.cancel);
      const snapshots = takeSnapshots(
        client,
        options.edit.map((e) => e.key),
      );
      for (const { key, change } of options.edit) editList<VaultEntryRow>(client, key, (list) => change(list, args));
      return { snapshots };
    },
    onError: (_err, _args, context) => restoreSnapshots(client, context?.snapshots),
    onSettled: () => invalidateKeys(client, options.refresh),
  });
}

function patchEntries(list: VaultEntryRow[], ids: number[], patch: (entry: VaultEntryRow) => Partial<VaultEntryRow>) {
  return list.map((entry) => (ids.includes(entry.id) ? { ...entry, ...patch(entry) } : entry));
}

export function useCreateVaultEntry() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (entry: VaultEntryInput) => createVaultEntry(entry),
    onSuccess: () => invalidateKeys(client, [queryKeys.vaultEntries]),
  });
}

export function useUpdateVaultEntryTitle() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ id, title }: { id: number; title: string }) => updateVaultEntryTitle(id, title),
    onSuccess: () => invalidateKeys(client, [queryKeys.vaultEntries]),
  });
}

export function useUpdateVaultEntryAudio() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ id, audioFilename }: { id: number; audioFilename: string | null }) =>
      updateVaultEntryAudio(id, audioFilename),
    onSuccess: () => invalidateKeys(client, [queryKeys.vaultEntries]),
  });
}

/** The MP3 goes first: when removing it fails, the entry stays in the database and reappears. */
export function useDeleteVaultEntry() {
  const removeEntry = (list: VaultEntryRow[], { id }: { id: number }) => list.filter((e) => e.id !== id);
  return useOptimisticVaultChange({
    run: async ({ id, audioFilename }: { id: number; audioFilename?: string | null }) => {
      if (audioFilename) await deleteVaultAudio(audioFilename);
      await deleteVaultEntry(id);
    },
    cancel: ENTRY_LISTS,
    edit: [
      { key: queryKeys.vaultEntries, change: removeEntry },
      { key: queryKeys.archivedVaultEntries, change: removeEntry },
    ],
    refresh: ENTRY_LISTS,
  });
}

export function useArchiveVaultEntry() {
  return useOptimisticVaultChange({
    run: (id: number) => archiveVaultEntry(id),
    cancel: [queryKeys.vaultEntries, queryKeys.categoriesWithVaultEntries],
    edit: [{ key: queryKeys.vaultEntries, change: (list, id) => list.filter((e) => e.id !== id) }],
    refresh: ENTRY_LISTS,
  });
}

export function useUnarchiveVaultEntry() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id: number) => unarchiveVaultEntry(id),
    onSuccess: () => invalidateKeys(client, ENTRY_LISTS),
  });
}

export function useUpdateVaultEntryPosted() {
  return useOptimisticVaultChange({
    run: ({ id, posted }: { id: number; posted: boolean }) => updateVaultEntryPosted(id, posted),
    cancel: [queryKeys.vaultEntries],
    edit: [
      {
        key: queryKeys.vaultEntries,
        change: (list, { id, posted }) =>
          patchEntries(list, [id], (e) => ({ posted: posted ? 1 : 0, edited: posted ? 1 : e.edited })),
      },
    ],
    refresh: [queryKeys.vaultEntries],
  });
}

export function useUpdateVaultEntryEdited() {
  return useOptimisticVaultChange({
    run: ({ id, edited }: { id: number; edited: boolean }) => updateVaultEntryEdited(id, edited),
    cancel: [queryKeys.vaultEntries],
    edit: [
      {
        key: queryKeys.vaultEntries,
        change: (list, { id, edited }) =>
          patchEntries(list, [id], (e) => ({ edited: edited ? 1 : 0, posted: edited ? e.posted : 0 })),
      },
    ],
    refresh: [queryKeys.vaultEntries],
  });
}

export function useUpdateVaultEntryCategory() {
  return useOptimisticVaultChange({
    run: ({ id, categoryId }: { id: number; categoryId: number | null }) => updateVaultEntryCategory(id, categoryId),
    cancel: [queryKeys.vaultEntries, queryKeys.categoriesWithVaultEntries],
    edit: [
      {
        key: queryKeys.vaultEntries,
        change: (list, { id, categoryId }) => patchEntries(list, [id], () => ({ category_id: categoryId })),
      },
    ],
    refresh: [queryKeys.vaultEntries, queryKeys.categoriesWithVaultEntries],
  });
}

export function useUpdateVaultEntriesCategory() {
  return useOptimisticVaultChange({
    run: ({ ids, categoryId }: { ids: number[]; categoryId: number | null }) =>
      updateVaultEntriesCategory(ids, categoryId),
    cancel: [queryKeys.vaultEntries, queryKeys.categoriesWithVaultEntries],
    edit: [
      {
        key: queryKeys.vaultEntries,
        change: (list, { ids, categoryId }) => patchEntries(list, ids, () => ({ category_id: categoryId })),
      },
    ],
    refresh: [queryKeys.vaultEntries, queryKeys.categoriesWithVaultEntries],
  });
}
