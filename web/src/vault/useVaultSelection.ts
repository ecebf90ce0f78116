import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { boxesIntersect, type CategoryFilter } from "./vaultMath";

export interface SelectionBand {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/**
 * The selected entries: ticked one by one or gathered by a rubber band dragged over the card grid.
 * A new filter or search starts a new selection.
 */
export function useVaultSelection(category: CategoryFilter, search: string) {
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [band, setBand] = useState<SelectionBand | null>(null);
  const grid = useRef<HTMLDivElement>(null);
  const press = useRef<{ x: number; y: number; moved: boolean } | null>(null);

  useEffect(() => setSelected(new Set()), [category, search]);

  const clear = () => setSelected(new Set());
  const toggle = (id: number) =>
    setSelected((cur) => {
      const next = new Set(cur);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    if ((e.target as HTMLElement).closest("button, input, textarea, a, [role=button], [role=checkbox]")) return;
    press.current = { x: e.clientX, y: e.clientY, moved: false };
    setSelected(new Set());
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const p = press.current;
    if (!p) return;
    if (!p.moved && Math.abs(e.clientX - p.x) <= 5 && Math.abs(e.clientY - p.y) <= 5) return;
    p.moved = true;
    const rect = { left: Math.min(p.x, e.clientX), right: Math.max(p.x, e.clientX), top: Math.min(p.y, e.clientY), bottom: Math.max(p.y, e.clientY) };
    setBand({ x0: p.x, y0: p.y, x1: e.clientX, y1: e.clientY });
    const next = new Set<number>();
    grid.current?.querySelectorAll<HTMLElement>("[data-entry]").forEach((card) => {
      if (boxesIntersect(rect, card.getBoundingClientRect())) next.add(Number(card.dataset.entry));
    });
    setSelected(next);
  };
  /** Ends the press; a press that did not drag is a click, and the card under it (if any) is returned. */
  const onPointerUp = (e: ReactPointerEvent<HTMLDivElement>): number | null => {
    const p = press.current;
    press.current = null;
    setBand(null);
    if (!p || p.moved) return null;
    const card = document.elementFromPoint(p.x, p.y)?.closest<HTMLElement>("[data-entry]") ?? (e.target as HTMLElement).closest<HTMLElement>("[data-entry]");
    return card ? Number(card.dataset.entry) : null;
  };

  return { selected, band, grid, clear, toggle, onPointerDown, onPointerMove, onPointerUp };
}

export type VaultSelection = ReturnType<typeof useVaultSelection>;
