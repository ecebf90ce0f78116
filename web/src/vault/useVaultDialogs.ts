import { useState } from "react";
import {
  useDeleteVaultEntry,
  useUpdateVaultEntriesCategory,
  useUpdateVaultEntryCategory,
  useUpdateVaultEntryTitle,
  type CategorySummary,
  type VaultEntryRow,
} from "../data";
import { useToast } from "../shell/toast/ToastProvider";
import type { VaultPlayer } from "./useVaultPlayer";
import { baseName, deleteQuestion } from "./vaultMath";

interface DialogsContext {
  entries: VaultEntryRow[];
  categories: CategorySummary[];
  player: VaultPlayer;
  clearSelection: () => void;
  archiveView: boolean;
  refetchArchived: () => void;
}

/**
 * The page's open dialogs and what closing them with a choice does: the full script, the title being
 * renamed on its card, the entries asked to be deleted, the entries being moved to a category.
 */
export function useVaultDialogs({ entries, categories, player, clearSelection, archiveView, refetchArchived }: DialogsContext) {
  const { showToast } = useToast();
  const renameEntry = useUpdateVaultEntryTitle();
  const deleteEntry = useDeleteVaultEntry();
  const setCategory = useUpdateVaultEntryCategory();
  const setCategories = useUpdateVaultEntriesCategory();

  const [openEntryId, setOpenEntryId] = useState<number | null>(null);
  const [renaming, setRenaming] = useState<{ id: number; text: string } | null>(null);
  const [deleting, setDeleting] = useState<VaultEntryRow[] | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const [moving, setMoving] = useState<VaultEntryRow[] | null>(null);

  const openEntry = entries.find((e) => e.id === openEntryId) ?? null;

  const closeFull = () => {
    if (player.playingId !== null) player.stop();
    setOpenEntryId(null);
  };

  /** Leaves the full script for its card, where the title is edited. */
  const renameOpenEntry = () => {
    if (!openEntry) return;
    setOpenEntryId(null);
    setRenaming({ id: openEntry.id, text: openEntry.title });
  };

  const saveRename = () => {
    if (!renaming) return;
    const text = renaming.text.trim();
    if (text) renameEntry.mutate({ id: renaming.id, title: text }, { onError: (err) => console.error("[Vault] Rename failed:", err) });
    setRenaming(null);
  };

  const confirmDelete = async () => {
    if (!deleting) return;
    setDeleteBusy(true);
    for (const entry of deleting) {
      if (player.playingId === entry.id) player.stop();
      try {
        await deleteEntry.mutateAsync({ id: entry.id, audioFilename: entry.audio_filename ? baseName(entry.audio_filename) : null });
      } catch (err) {
        console.error("[Vault] Delete failed:", err);
      }
    }
    setDeleteBusy(false);
    setDeleting(null);
    clearSelection();
    if (archiveView) refetchArchived();
  };

  const cancelDelete = () => !deleteBusy && setDeleting(null);

  const chooseCategory = (categoryId: number | null) => {
    if (!moving) return;
    const name = categoryId === null ? "Uncategorized" : (categories.find((c) => c.id === categoryId)?.name ?? "Unknown");
    const onError = (err: unknown) => console.error("[Vault] Category change failed:", err);
    if (moving.length === 1) setCategory.mutate({ id: moving[0].id, categoryId }, { onError });
    else setCategories.mutate({ ids: moving.map((e) => e.id), categoryId }, { onError });
    showToast(`Moved ${moving.length === 1 ? "entry" : `${moving.length} entries`} to ${name}`, "success");
    setMoving(null);
    clearSelection();
  };

  return {
    openEntry,
    showEntry: setOpenEntryId,
    closeFull,
    renaming,
    setRenaming,
    renameOpenEntry,
    saveRename,
    deleting,
    deleteBusy,
    deleteQuestion: deleting ? deleteQuestion(deleting) : null,
    askDelete: setDeleting,
    cancelDelete,
    confirmDelete,
    moving,
    askMove: setMoving,
    cancelMove: () => setMoving(null),
    chooseCategory,
  };
}

export type VaultDialogs = ReturnType<typeof useVaultDialogs>;
