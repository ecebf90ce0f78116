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
