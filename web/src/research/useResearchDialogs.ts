import { useCallback, useEffect, useState, type MouseEvent } from "react";
import type { CategorySummary, ChannelRow } from "../data";
import { announceContextMenu, CONTEXT_MENU_OPENING } from "../shell/widgets/contextMenuBus";
import type { ConfirmState } from "./useResearchActions";

const MENU_ID = "research-context-menu";

/** What a context menu is for. */
export type MenuTarget =
  | { kind: "channel"; channel: ChannelRow }
  | { kind: "category"; category: CategorySummary }
  | { kind: "archivedChannel"; channel: ChannelRow }
  | { kind: "archivedCategory"; category: CategorySummary };

export type MenuState = MenuTarget & { x: number; y: number };

export function deleteCategoryMessage(name: string | undefined): string {
  const named = name ? `"${name}"` : "this category";
  return `Are you sure you want to delete ${named}? Channels filed only under this category are deleted with it; channels also filed under another category are kept.`;
}

export function confirmTexts(state: ConfirmState) {
  switch (state.kind) {
    case "removeChannel":
      return { title: "Remove Channel", message: "Are you sure you want to remove this channel?", confirmText: "Delete" };
    case "deleteCategory":
      return { title: "Delete Category", message: deleteCategoryMessage(state.category.name), confirmText: "Delete" };
    case "deletePermanently":
      return {
        title: "Delete Permanently",
        message: "This cannot be undone. Are you sure you want to permanently delete this?",
        confirmText: "Delete Permanently",
      };
  }
}

/**
 * The page's context menu and dialogs: which is open and for what. Another page menu opening closes
 * this page's menu; a confirmation closes once what it asked for is done.
 */
export function useResearchDialogs() {
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [confirm, setConfirm] = useState<ConfirmState | null>(null);
  const [confirmBusy, setConfirmBusy] = useState(false);
  const [addOpen, setAddOpen] = useState(false);
  const [renaming, setRenaming] = useState<CategorySummary | null>(null);
  const [colouring, setColouring] = useState<CategorySummary | null>(null);

  useEffect(() => {
    const onOpening = (e: Event) => {
      if ((e as CustomEvent<{ menuId?: string }>).detail?.menuId !== MENU_ID) setMenu(null);
    };
    window.addEventListener(CONTEXT_MENU_OPENING, onOpening);
    return () => window.removeEventListener(CONTEXT_MENU_OPENING, onOpening);
  }, []);

  const openMenu = useCallback((e: MouseEvent, target: MenuTarget) => {
    e.preventDefault();
    e.stopPropagation();
    announceContextMenu(MENU_ID);
    setMenu({ ...target, x: e.clientX, y: e.clientY });
  }, []);

  /** Runs what the open confirmation asked for, then closes it. */
  const runConfirm = async (run: (state: ConfirmState) => Promise<void>) => {
    if (!confirm) return;
    setConfirmBusy(true);
    try {
      await run(confirm);
    } finally {
      setConfirmBusy(false);
      setConfirm(null);
    }
  };

  return {
    menu,
    openMenu,
    closeMenu: () => setMenu(null),
    confirm,
    askConfirm: setConfirm,
    confirmBusy,
    runConfirm,
    cancelConfirm: () => !confirmBusy && setConfirm(null),
    addOpen,
    setAddOpen,
    renaming,
    setRenaming,
    colouring,
    setColouring,
  };
}

export type ResearchDialogs = ReturnType<typeof useResearchDialogs>;
