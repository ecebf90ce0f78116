import { useEffect, useRef } from "react";
import { announceContextMenu, useCloseOnOtherMenu } from "../../shell/widgets/contextMenuBus";
import { PICKER_COLORS } from "./myChannelsMath";

const PICKER_MENU = "color-picker-menu";

export function ColorPicker({ x, y, onPick, onClose }: { x: number; y: number; onPick: (color: string) => void; onClose: () => void }) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => announceContextMenu(PICKER_MENU), []);
  useCloseOnOtherMenu(true, PICKER_MENU, onClose);
  useEffect(() => {
    const outside = (e: Event) => {
      if (!panel.current?.contains(e.target as Node)) onClose();
    };
    // listen from the next task on: the right-click that opened the picker is still bubbling
    const timer = setTimeout(() => {
      document.addEventListener("mousedown", outside);
      document.addEventListener("contextmenu", outside);
    }, 0);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("mousedown", outside);
      document.removeEventListener("contextmenu", outside);
    };
  }, [onClose]);
  return (
    <div
      ref={panel}
      className="mc-picker"
      role="menu"
      aria-label="Channel colour"
      style={{ left: Math.min(x, window.innerWidth - 200), top: Math.min(y, window.innerHeight - 150) }}
    >
      {PICKER_COLORS.map((c) => (
        <button key={c} type="button" className="mc-picker__swatch" title={c} style={{ background: c }} onClick={() => onPick(c)} />
      ))}
    </div>
  );
}
