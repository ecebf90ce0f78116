import { useEffect, useState } from "react";
import type { VaultEntryRow } from "../data";
import { announceContextMenu, CONTEXT_MENU_OPENING } from "../shell/widgets/contextMenuBus";

const MENU_ID = "vault-context-menu";

export interface VaultMenuState {
  x: number;
  y: number;
  entry: VaultEntryRow;
}

/** The entry's context menu: where it stands and for which entry; another page menu opening closes it. */
export function useVaultMenu() {
  const [menu, setMenu] = useState<VaultMenuState | null>(null);

  useEffect(() => {
    const onOpening = (e: Event) => {
      if ((e as CustomEvent<{ menuId: string }>).detail?.menuId !== MENU_ID) setMenu(null);
    };
    window.addEventListener(CONTEXT_MENU_OPENING, onOpening);
    return () => window.removeEventListener(CONTEXT_MENU_OPENING, onOpening);
  }, []);

  const openMenu = (x: number, y: number, entry: VaultEntryRow) => {
    announceContextMenu(MENU_ID);
    setMenu({ x, y, entry });
  };

  return { menu, openMenu, closeMenu: () => setMenu(null) };
}
