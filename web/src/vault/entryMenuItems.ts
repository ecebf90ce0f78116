import type { VaultEntryRow } from "../data";
import type { ContextMenuItem } from "../shell/widgets/ContextMenu";
import type { VaultDialogs } from "./useVaultDialogs";
import type { VaultEntryActions } from "./useVaultEntryActions";
import type { VaultPlayer } from "./useVaultPlayer";

interface MenuContext {
  entries: VaultEntryRow[];
  selected: Set<number>;
  player: VaultPlayer;
  actions: VaultEntryActions;
  dialogs: VaultDialogs;
}

/** The context menu of an entry; on one of several selected entries it acts on the whole selection. */
export function entryMenuItems(entry: VaultEntryRow, { entries, selected, player, actions, dialogs }: MenuContext): ContextMenuItem[] {
  const group = selected.has(entry.id) && selected.size > 1 ? entries.filter((e) => selected.has(e.id)) : null;
  if (group) {
    return [
      { label: `Change Category (${group.length})`, onClick: () => dialogs.askMove(group) },
      { label: `Delete (${group.length})`, variant: "danger", divider: true, onClick: () => dialogs.askDelete(group) },
    ];
  }
  const items: ContextMenuItem[] = [
    { label: "View Full Script", onClick: () => dialogs.showEntry(entry.id) },
    { label: "Copy Script", onClick: () => void actions.copyScript(entry) },
  ];
  if (entry.audio_filename) {
    const playing = player.playingId === entry.id && !player.paused;
    items.push({ label: playing ? "Pause Audio" : "Play Audio", onClick: () => void player.toggle(entry.id, entry.audio_filename!) });
    items.push({ label: "Download MP3", divider: true, onClick: () => void actions.download(entry) });
  }
  items.push(
    { label: entry.edited ? "Unmark as Edited" : "Mark as Edited", onClick: () => actions.toggleEdited(entry) },
    { label: entry.posted ? "Unmark as Posted" : "Mark as Posted", onClick: () => actions.togglePosted(entry) },
    { label: "Change Category", onClick: () => dialogs.askMove([entry]) },
    { label: "Archive Entry", divider: true, onClick: () => actions.archive(entry) },
    { label: "Delete Entry", variant: "danger", divider: true, onClick: () => dialogs.askDelete([entry]) },
  );
  return items;
}
