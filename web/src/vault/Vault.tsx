import { ConfirmModal } from "../shell/widgets/ConfirmModal";
import { ContextMenu } from "../shell/widgets/ContextMenu";
import { ArchivedEntries } from "./ArchivedEntries";
import { ChangeCategoryDialog } from "./ChangeCategoryDialog";
import { entryMenuItems } from "./entryMenuItems";
import { FullScriptView } from "./FullScriptView";
import { useVaultDialogs } from "./useVaultDialogs";
import { useVaultEntryActions } from "./useVaultEntryActions";
import { useVaultListing } from "./useVaultListing";
import { useVaultMenu } from "./useVaultMenu";
import { useVaultPlayer } from "./useVaultPlayer";
import { useVaultSelection } from "./useVaultSelection";
import { VaultCardGrid } from "./VaultCardGrid";
import { VaultCategoryFilters } from "./VaultCategoryFilters";
import { VaultSelectionBar } from "./VaultSelectionBar";
import { VaultStatsRow } from "./VaultStatsRow";
import { VaultToolbar } from "./VaultToolbar";
import "./vault.css";

export function Vault() {
  const player = useVaultPlayer();
  const listing = useVaultListing();
  const selection = useVaultSelection(listing.category, listing.search);
  const actions = useVaultEntryActions(player, listing.refetchArchived);
  const dialogs = useVaultDialogs({
    entries: listing.entries,
    categories: listing.categories,
    player,
    clearSelection: selection.clear,
    archiveView: listing.archiveView,
    refetchArchived: listing.refetchArchived,
  });
  const { menu, openMenu, closeMenu } = useVaultMenu();
  const { selected, band } = selection;
  const { openEntry } = dialogs;
  const { notice } = actions;

  return (
    <div className="vault-page">
      <VaultToolbar listing={listing} />

      {listing.archiveView ? (
        <ArchivedEntries pending={listing.archivedPending} archived={listing.archived} onRestore={actions.restore} onDelete={(entry) => dialogs.askDelete([entry])} />
      ) : (
        <>
          <VaultStatsRow stats={listing.stats} />
          <VaultCategoryFilters listing={listing} />
          {selected.size > 0 && (
            <VaultSelectionBar
              count={selected.size}
              onChangeCategory={() => dialogs.askMove(listing.entries.filter((e) => selected.has(e.id)))}
              onClear={selection.clear}
            />
          )}
          <VaultCardGrid listing={listing} selection={selection} player={player} actions={actions} dialogs={dialogs} onMenu={openMenu} />
        </>
      )}

      {band && (
        <div
          className="vault-band"
          style={{ left: Math.min(band.x0, band.x1), top: Math.min(band.y0, band.y1), width: Math.abs(band.x1 - band.x0), height: Math.abs(band.y1 - band.y0) }}
        />
      )}
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={entryMenuItems(menu.entry, { entries: listing.entries, selected, player, actions, dialogs })}
          onClose={closeMenu}
        />
      )}
      {openEntry && (
        <FullScriptView
          entry={openEntry}
          player={player}
          onClose={dialogs.closeFull}
          onCopy={() => void actions.copyScript(openEntry)}
          onRename={dialogs.renameOpenEntry}
          onDownload={() => void actions.download(openEntry)}
        />
      )}
      {dialogs.moving && (
        <ChangeCategoryDialog entries={dialogs.moving} categories={listing.categories} counts={listing.counts} onChoose={dialogs.chooseCategory} onClose={dialogs.cancelMove} />
      )}
      <ConfirmModal
        isOpen={dialogs.deleting !== null}
        onClose={dialogs.cancelDelete}
        onConfirm={() => void dialogs.confirmDelete()}
        title={dialogs.deleteQuestion?.title ?? ""}
        message={dialogs.deleteQuestion ? `This cannot be undone. ${dialogs.deleteQuestion.message}` : ""}
        confirmText="Delete"
        isLoading={dialogs.deleteBusy}
      />
      {notice && (
        <div className={notice.fading ? "vault-notice vault-notice--fading" : "vault-notice"} role="status">
          {notice.text}
        </div>
      )}
    </div>
  );
}

export default Vault;
