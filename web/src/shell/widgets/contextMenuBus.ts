import { useEffect } from "react";

export const CONTEXT_MENU_OPENING = "contextmenu-opening";

/** Tells every other menu to close: at most one menu is open in the whole window. */
export function announceContextMenu(menuId: string): void {
  window.dispatchEvent(new CustomEvent(CONTEXT_MENU_OPENING, { detail: { menuId } }));
}

export const MENU_EDGE_MARGIN = 8;

/** Keeps a menu inside the window: flips it to the other side of the point near an edge. */
export function fitMenuPosition(
  point: { x: number; y: number },
  width = 180,
  height = 250,
  viewport = { width: window.innerWidth, height: window.innerHeight },
): { x: number; y: number } {
  let { x, y } = point;
  if (x + width > viewport.width - MENU_EDGE_MARGIN) x = Math.max(MENU_EDGE_MARGIN, x - width);
  if (y + height > viewport.height - MENU_EDGE_MARGIN) y = Math.max(MENU_EDGE_MARGIN, y - height);
  return { x, y };
}

/** While `open`, closes the owner's menu when any other menu id is announced. */
export function useCloseOnOtherMenu(open: boolean, menuId: string, close: () => void): void {
  useEffect(() => {
    if (!open) return;
    const onOpening = (e: Event) => {
      if ((e as CustomEvent<{ menuId: string }>).detail?.menuId !== menuId) close();
    };
    window.addEventListener(CONTEXT_MENU_OPENING, onOpening);
    return () => window.removeEventListener(CONTEXT_MENU_OPENING, onOpening);
  }, [open, menuId, close]);
}
