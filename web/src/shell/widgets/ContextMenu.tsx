import { motion } from "framer-motion";
import { MoreVertical } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { fitMenuPosition } from "./contextMenuBus";

export interface ContextMenuItem {
  label: string;
  icon?: ReactNode;
  onClick: () => void;
  disabled?: boolean;
  variant?: "danger";
  divider?: boolean;
}

/** Opens at the point, then moves inside the window once its real size is known. */
function useFittedPosition(x: number, y: number) {
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState({ x, y });
  useLayoutEffect(() => {
    setPosition({ x, y });
    const frame = requestAnimationFrame(() => {
      const rect = ref.current?.getBoundingClientRect();
      if (rect) setPosition(fitMenuPosition({ x, y }, rect.width, rect.height));
    });
    return () => cancelAnimationFrame(frame);
  }, [x, y]);
  return { ref, position };
}

function useDismiss(ref: React.RefObject<HTMLDivElement | null>, onClose: () => void, onScroll: boolean) {
  useEffect(() => {
    const onPointer = (e: globalThis.MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    const onAnyScroll = () => onClose();
    document.addEventListener("mousedown", onPointer);
    document.addEventListener("keydown", onKey);
    // capture: scrolling inside inner areas closes the menu too
    if (onScroll) window.addEventListener("scroll", onAnyScroll, true);
    return () => {
      document.removeEventListener("mousedown", onPointer);
      document.removeEventListener("keydown", onKey);
      if (onScroll) window.removeEventListener("scroll", onAnyScroll, true);
    };
  }, [ref, onClose, onScroll]);
}

export function ContextMenu({
  x,
  y,
  items,
  onClose,
}: {
  x: number;
  y: number;
  items: ContextMenuItem[];
  onClose: () => void;
}) {
  const { ref, position } = useFittedPosition(x, y);
  useDismiss(ref, onClose, true);
  return (
    <motion.div
      ref={ref}
      role="menu"
      className="context-menu"
      style={{ left: position.x, top: position.y }}
      initial={{ opacity: 0, scale: 0.95 }}
      animate={{ opacity: 1, scale: 1 }}
      transition={{ duration: 0.15, ease: "easeOut" }}
    >
      {items.map((item, i) => (
        <div key={`${item.label}-${i}`}>
          {item.divider && i > 0 && <div className="context-menu__divider" />}
          <button
            type="button"
            role="menuitem"
            className={item.variant === "danger" ? "context-menu__item context-menu__item--danger" : "context-menu__item"}
            disabled={item.disabled}
            onClick={() => {
              if (item.disabled) return;
              item.onClick();
              onClose();
            }}
          >
            {item.icon}
            {item.label}
          </button>
        </div>
      ))}
    </motion.div>
  );
}

export function FloatingPanel({
  x,
  y,
  onClose,
  className,
  children,
}: {
  x: number;
  y: number;
  onClose: () => void;
  className?: string;
  children: ReactNode;
}) {
  const { ref, position } = useFittedPosition(x, y);
  useDismiss(ref, onClose, false);
  return (
    <div ref={ref} className={className ? `floating-panel ${className}` : "floating-panel"} style={{ left: position.x, top: position.y }}>
      {children}
    </div>
  );
}

export function MoreOptionsButton({
  onClick,
  className,
}: {
  onClick: (e: MouseEvent<HTMLButtonElement>) => void;
  className?: string;
}) {
  return (
    <button
      type="button"
      title="More options"
      aria-label="More options"
      className={className ? `more-options ${className}` : "more-options"}
      onClick={(e) => {
        e.stopPropagation();
        onClick(e);
      }}
    >
      <MoreVertical size={16} />
    </button>
  );
}
