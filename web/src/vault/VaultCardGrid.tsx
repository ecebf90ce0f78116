import type { VaultEntryRow } from "../data";
import { VaultCard } from "./VaultCard";
import type { VaultDialogs } from "./useVaultDialogs";
import type { VaultEntryActions } from "./useVaultEntryActions";
import type { VaultListing } from "./useVaultListing";
import type { VaultPlayer } from "./useVaultPlayer";
import type { VaultSelection } from "./useVaultSelection";

/**
 * The live entries as cards; a press that does not drag opens the card's full script, a drag selects
 * the cards its band touches. Placeholders while the entries load.
 */
export function VaultCardGrid({
  listing,
  selection,
  player,
  actions,
  dialogs,
  onMenu,
}: {
  listing: VaultListing;
  selection: VaultSelection;
  player: VaultPlayer;
  actions: VaultEntryActions;
  dialogs: VaultDialogs;
  onMenu: (x: number, y: number, entry: VaultEntryRow) => void;
}) {
  const { selected } = selection;
  const { renaming, setRenaming } = dialogs;
  if (listing.entriesPending) {
    return (
      <div className="vault-grid" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <div key={i} className="skeleton vault-card__placeholder" />
        ))}
      </div>
    );
  }
  if (listing.shown.length === 0) return <p className="vault-empty">No videos found</p>;
  return (
    <div
      ref={selection.grid}
      className="vault-grid"
      onPointerDown={selection.onPointerDown}
      onPointerMove={selection.onPointerMove}
      onPointerUp={(e) => {
        const clicked = selection.onPointerUp(e);
        if (clicked !== null) dialogs.showEntry(clicked);
      }}
    >
      {listing.shown.map((entry) => (
        <VaultCard
          key={entry.id}
          entry={entry}
          category={listing.categoryOf(entry)}
          selected={selected.has(entry.id)}
          selecting={selected.size > 0}
          playing={player.playingId === entry.id && !player.paused}
          renamingText={renaming?.id === entry.id ? renaming.text : null}
          onToggleSelect={() => selection.toggle(entry.id)}
          onTogglePlay={() => void player.toggle(entry.id, entry.audio_filename!)}
          onMenu={(x, y) => onMenu(x, y, entry)}
          onRenameChange={(text) => setRenaming({ id: entry.id, text })}
          onRenameSave={dialogs.saveRename}
          onRenameCancel={() => setRenaming(null)}
          onToggleEdited={() => actions.toggleEdited(entry)}
          onTogglePosted={() => actions.togglePosted(entry)}
        />
      ))}
    </div>
  );
}
