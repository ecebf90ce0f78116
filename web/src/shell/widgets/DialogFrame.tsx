import { motion, useIsPresent, type MotionProps } from "framer-motion";
import { useLayoutEffect, useRef, useState, type FormEvent, type ReactNode, type Ref, type RefObject } from "react";

type Motion = Pick<MotionProps, "initial" | "animate" | "exit" | "transition">;

interface Layer {
  node: HTMLElement;
  close: () => void;
  /** Escape closes it; when false the key is still taken from the page beneath. */
  closable: boolean;
}

// Open layers (dialogs, drawers), the top-most last. One window listener serves them all, so Escape reaches only the top one.
const openLayers: Layer[] = [];

function onWindowKey(e: KeyboardEvent) {
  if (e.key !== "Escape" || e.isComposing) return;
  const top = openLayers[openLayers.length - 1];
  if (!top) return;
  // A modal layer owns the key: the page beneath must not act on it too (clear a selection, close a menu).
  e.stopPropagation();
  if (top.closable) top.close();
}

function register(layer: Layer): () => void {
  // A layer mounted together with a layer inside it registers after it (effects run child first); the inner one stays on top.
  const inner = openLayers.findIndex((l) => layer.node.contains(l.node));
  openLayers.splice(inner < 0 ? openLayers.length : inner, 0, layer);
  if (openLayers.length === 1) window.addEventListener("keydown", onWindowKey, true);
  return () => {
    openLayers.splice(openLayers.indexOf(layer), 1);
    if (openLayers.length === 0) window.removeEventListener("keydown", onWindowKey, true);
  };
}

/**
 * Puts `ref`'s element on the stack of open layers while `open`: Escape then goes to the top-most
 * layer only, which calls `onClose` when `closable`, and never reaches the page beneath.
 * `onOpened` runs right after the layer is registered; what it returns runs when the layer leaves.
 */
export function useEscapeLayer(
  ref: RefObject<HTMLElement | null>,
  open: boolean,
  onClose: () => void,
  closable = true,
  onOpened?: (node: HTMLElement) => () => void,
) {
  const layer = useRef<Layer | null>(null);
  useLayoutEffect(() => {
    const node = ref.current;
    if (!open || !node) return;
    const entry: Layer = { node, close: onClose, closable };
    layer.current = entry;
    const unregister = register(entry);
    const left = onOpened?.(node);
    return () => {
      unregister();
      layer.current = null;
      left?.();
    };
    // registered once per opening; the current onClose and closable are kept in the entry below
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  useLayoutEffect(() => {
    if (!layer.current) return;
    layer.current.close = onClose;
    layer.current.closable = closable;
  });
}

const CARDS = { div: motion.div, form: motion.form, aside: motion.aside };

/**
 * A modal dialog over a backdrop. Escape and a press on the backdrop close it unless `busy` or not
 * `dismissible`: a dialog in which the user typed or changed something passes `dismissible={false}`,
 * so a stray key or press cannot throw the work away and only its own buttons close it. Escape
 * reaches only the top-most open dialog. The focus moves into the card when it opens and back to the
 * element that had it when it closes (or starts its exit animation inside AnimatePresence).
 */
export function DialogFrame({
  label,
  labelledBy,
  onClose,
  busy = false,
  dismissible = true,
  backdropClassName = "modal-backdrop",
  className = "modal-card",
  as = "div",
  onSubmit,
  cardMotion,
  testId,
  children,
}: {
  onClose: () => void;
  busy?: boolean;
  /** Escape and a backdrop press close it (when not busy). */
  dismissible?: boolean;
  backdropClassName?: string;
  className?: string;
  as?: keyof typeof CARDS;
  onSubmit?: (e: FormEvent<HTMLFormElement>) => void;
  cardMotion?: Motion;
  /** data-testid of the backdrop */
  testId?: string;
  children: ReactNode;
} & ({ label: string; labelledBy?: undefined } | { labelledBy: string; label?: undefined })) {
  const present = useIsPresent();
  const card = useRef<HTMLElement>(null);
  // Read while rendering, before an autofocused field inside takes the focus.
  const [opener] = useState(() => document.activeElement);
  const closable = dismissible && !busy;

  useEscapeLayer(card, present, onClose, closable, (node) => {
    if (!node.contains(document.activeElement)) node.focus({ preventScroll: true });
    return () => {
      const active = document.activeElement;
      const focusLeftWithUs = !active || active === document.body || node.contains(active);
      if (focusLeftWithUs && opener instanceof HTMLElement && opener.isConnected) opener.focus({ preventScroll: true });
    };
  });

  const Card = CARDS[as] as typeof motion.form;
  return (
    <motion.div
      className={backdropClassName}
      data-testid={testId}
      onMouseDown={(e) => {
        if (e.target !== e.currentTarget) return;
        // keeps the focus inside the dialog, so a later Escape still reaches it
        e.preventDefault();
        if (present && closable) onClose();
      }}
    >
      <Card
        ref={card as Ref<HTMLFormElement>}
        className={className}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        aria-labelledby={labelledBy}
        tabIndex={-1}
        onSubmit={onSubmit}
        {...cardMotion}
      >
        {children}
      </Card>
    </motion.div>
  );
}
