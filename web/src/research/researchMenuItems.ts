import type { CategorySummary } from "../data";
import type { ContextMenuItem } from "../shell/widgets/ContextMenu";
import type { ResearchActions } from "./useResearchActions";
import type { MenuTarget, ResearchDialogs } from "./useResearchDialogs";
import type { ResearchView } from "./useResearchView";

interface MenuContext {
  actions: ResearchActions;
  dialogs: ResearchDialogs;
  view: ResearchView;
  openChannel: (id: string) => void;
  firstCategory: (channelId: string) => CategorySummary | null;
}

/** The items of the context menu of a channel or a category, shown or archived. */
export function researchMenuItems(target: MenuTarget, { actions, dialogs, view, openChannel, firstCategory }: MenuContext): ContextMenuItem[] {
  switch (target.kind) {
    case "channel": {
      const { channel } = target;
      const first = firstCategory(channel.id);
      const scrapeItem = (n: number, divider = false): ContextMenuItem => ({
        label: `Scrape Top ${n} Scripts`,
        onClick: () => void actions.scrapeTop(channel.id, n),
        divider,
      });
      return [
        { label: "Open Channel", onClick: () => openChannel(channel.id) },
        { label: "Change Colour", disabled: !first, onClick: () => first && dialogs.setColouring(first) },
        { label: "Export as JSON", divider: true, onClick: () => void actions.exportChannel(channel) },
        scrapeItem(20),
        scrapeItem(50),
        scrapeItem(100, true),
        { label: "Archive", onClick: () => actions.archive(channel) },
        { label: "Delete", variant: "danger", onClick: () => dialogs.askConfirm({ kind: "removeChannel", channel }) },
      ];
    }
    case "category": {
      const { category } = target;
      return [
        { label: "Rename", onClick: () => dialogs.setRenaming(category) },
        { label: "Change Colour", onClick: () => dialogs.setColouring(category) },
        {
          label: view.hiddenFromGraph.has(category.id) ? "Show in Category Graph" : "Hide from Category Graph",
          onClick: () => view.toggleHiddenFromGraph(category.id),
        },
        {
          label: view.hiddenFromChannelView.has(category.id) ? "Show in Channel View" : "Hide from Channel View",
          onClick: () => view.toggleHiddenFromChannelView(category.id),
        },
        { label: "Archive", divider: true, onClick: () => actions.archiveWithChannels(category) },
        { label: "Delete", variant: "danger", onClick: () => dialogs.askConfirm({ kind: "deleteCategory", category }) },
      ];
    }
    case "archivedChannel": {
      const { channel } = target;
      return [
        { label: "Restore", onClick: () => actions.restoreChannel(channel) },
        { label: "Delete Permanently", variant: "danger", divider: true, onClick: () => dialogs.askConfirm({ kind: "deletePermanently", channel }) },
      ];
    }
    case "archivedCategory": {
      const { category } = target;
      return [
        { label: "Restore", onClick: () => actions.restoreCategory(category) },
        { label: "Delete Permanently", variant: "danger", onClick: () => dialogs.askConfirm({ kind: "deletePermanently", category }) },
      ];
    }
  }
}
