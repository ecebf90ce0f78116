import type { CategorySummary } from "../data";
import { CategoryModal } from "../shell/widgets/CategoryModal";
import { ConfirmModal } from "../shell/widgets/ConfirmModal";
import { ContextMenu } from "../shell/widgets/ContextMenu";
import { ColourDialog, RenameCategoryDialog } from "./CategoryDialogs";
import { researchMenuItems } from "./researchMenuItems";
import type { ResearchActions } from "./useResearchActions";
import { confirmTexts, type ResearchDialogs } from "./useResearchDialogs";
import type { ResearchView } from "./useResearchView";

interface OverlaysProps {
  categories: CategorySummary[];
  view: ResearchView;
  actions: ResearchActions;
  dialogs: ResearchDialogs;
  openChannel: (id: string) => void;
  firstCategory: (channelId: string) => CategorySummary | null;
}

/** The page's context menu and dialogs, those that are open. */
export function ResearchOverlays({ categories, view, actions, dialogs, openChannel, firstCategory }: OverlaysProps) {
  const { menu, confirm, renaming, colouring } = dialogs;
  return (
    <>
      {menu && (
        <ContextMenu x={menu.x} y={menu.y} items={researchMenuItems(menu, { actions, dialogs, view, openChannel, firstCategory })} onClose={dialogs.closeMenu} />
      )}
      {confirm && (
        <ConfirmModal
          isOpen
          {...confirmTexts(confirm)}
          isLoading={dialogs.confirmBusy}
          onClose={dialogs.cancelConfirm}
          onConfirm={() => void dialogs.runConfirm(actions.runConfirmed)}
        />
      )}
      <CategoryModal isOpen={dialogs.addOpen} onClose={() => dialogs.setAddOpen(false)} onAddChannel={actions.onAddChannel} categories={categories} />
      {renaming && (
        <RenameCategoryDialog
          name={renaming.name}
          onClose={() => dialogs.setRenaming(null)}
          onSave={(name) => {
            dialogs.setRenaming(null);
            actions.rename(renaming, name);
          }}
        />
      )}
      {colouring && (
        <ColourDialog
          current={colouring.color}
          onClose={() => dialogs.setColouring(null)}
          onChoose={(color) => {
            dialogs.setColouring(null);
            actions.recolour(colouring, color);
          }}
        />
      )}
    </>
  );
}
