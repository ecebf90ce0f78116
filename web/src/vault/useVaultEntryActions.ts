import { useEffect, useRef, useState } from "react";
import { useArchiveVaultEntry, useUnarchiveVaultEntry, useUpdateVaultEntryEdited, useUpdateVaultEntryPosted, type VaultEntryRow } from "../data";
import { fs } from "../platform/plugins/fs";
import { useToast } from "../shell/toast/ToastProvider";
import type { VaultPlayer } from "./useVaultPlayer";
import { baseName } from "./vaultMath";

export interface VaultNotice {
  text: string;
  fading: boolean;
}

/** Offers the MP3 as a download of the page (the window saves it in the download folder). */
async function downloadVaultAudio(path: string): Promise<string> {
  const bytes = await fs.readFile(path);
  const name = baseName(path);
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "audio/mpeg" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
  return name;
}

/**
 * What one entry's buttons and menu do at once, without a dialog: copy, download (told in a notice
 * that fades), the Edited and Posted marks, archive and restore.
 */
export function useVaultEntryActions(player: VaultPlayer, refetchArchived: () => void) {
  const { showToast } = useToast();
  const archiveEntry = useArchiveVaultEntry();
  const unarchiveEntry = useUnarchiveVaultEntry();
  const setPosted = useUpdateVaultEntryPosted();
  const setEdited = useUpdateVaultEntryEdited();
  const [notice, setNotice] = useState<VaultNotice | null>(null);
  const noticeTimers = useRef<ReturnType<typeof setTimeout>[]>([]);

  useEffect(() => () => noticeTimers.current.forEach(clearTimeout), []);

  const showNotice = (text: string) => {
    noticeTimers.current.forEach(clearTimeout);
    setNotice({ text, fading: false });
    noticeTimers.current = [setTimeout(() => setNotice({ text, fading: true }), 3000), setTimeout(() => setNotice(null), 4000)];
  };

  const download = async (entry: VaultEntryRow) => {
    if (!entry.audio_filename) return;
    try {
      showNotice(`Downloaded to Downloads/${await downloadVaultAudio(entry.audio_filename)}`);
    } catch (err) {
      console.error("[Vault] Download failed:", err);
      showNotice("Failed to download audio file");
    }
  };

  const copyScript = async (entry: VaultEntryRow) => {
    try {
      await navigator.clipboard.writeText(entry.script_text);
      showToast("Script copied to clipboard", "success");
    } catch {
      showToast("Failed to copy script", "error");
    }
  };

  const togglePosted = (entry: VaultEntryRow) => {
    const posted = !entry.posted;
    setPosted.mutate({ id: entry.id, posted }, { onError: (err) => console.error("[Vault] Posted flag failed:", err) });
    showToast(posted ? "Marked as posted" : "Unmarked as posted", "success");
  };

  const toggleEdited = (entry: VaultEntryRow) => {
    const edited = !entry.edited;
    setEdited.mutate({ id: entry.id, edited }, { onError: (err) => console.error("[Vault] Edited flag failed:", err) });
    showToast(edited ? "Marked as edited" : "Unmarked as edited", "success");
  };

  const archive = (entry: VaultEntryRow) => {
    if (player.playingId === entry.id) player.stop();
    archiveEntry.mutate(entry.id, { onError: (err) => console.error("[Vault] Archive failed:", err) });
    showToast(`Archived "${entry.title}"`, "success");
  };

  const restore = (entry: VaultEntryRow) => {
    unarchiveEntry.mutate(entry.id, {
      onSuccess: () => {
        showToast(`Restored "${entry.title}"`, "success");
        refetchArchived();
      },
      onError: (err) => console.error("[Vault] Restore failed:", err),
    });
  };

  return { notice, download, copyScript, togglePosted, toggleEdited, archive, restore };
}

export type VaultEntryActions = ReturnType<typeof useVaultEntryActions>;
