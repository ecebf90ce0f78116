import { motion, useIsPresent, type MotionProps } from "framer-motion";
import { useLayoutEffect, useRef, useState, type FormEvent, type ReactNode, type Ref } from "react";

type Motion = Pick<MotionProps, "initial" | "animate" | "exit" | "transition">;

interface OpenFrame {
  node: HTMLElement;
  close: () => void;
  busy: boolean;
}

// Open frames, the top-most last. One window listener serves them all, so Escape reaches only the top one.
const openFrames: OpenFrame[] = [];

function onWindowKey(e: KeyboardEvent) {
  if (e.key !== "Escape" || e.isComposing) return;
  const top = openFrames[openFrames.length - 1];
  if (!top) return;
  // A modal dialog owns the key: the page beneath must not act on it too (clear a selection, close a menu).
  e.stopPropagation();
  if (!top.busy) top.close();
}

function register(frame: OpenFrame): () => void {
  // A frame mounted together with a frame inside it registers after it (effects run child first); the inner one stays on top.
  const inner = openFrames.findIndex((f) => frame.node.contains(f.node));
  openFrames.splice(inner < 0 ? openFrames.length : inner, 0, frame);
  if (openFrames.length === 1) window.addEventListener("keydown", onWindowKey, true);
  return () => {
    openFrames.splice(openFrames.indexOf(frame), 1);
    if (openFrames.length === 0) window.removeEventListener("keydown", onWindowKey, true);
  };
}

const CARDS = { div: motion.div, form: motion.form, aside: motion.aside };

/**
 * A modal dialog over a backdrop. Escape and a press on the backdrop close it unless `busy`; Escape
 * reaches only the top-most open dialog. The focus moves into the card when it opens and back to the
 * element that had it when it closes (or starts its exit animation inside AnimatePresence).
 */
export function DialogFrame({
  label,
  labelledBy,
  onClose,
  busy = false,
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
  const frame = useRef<OpenFrame | null>(null);

  useLayoutEffect(() => {
    const node = card.current;
    if (!present || !node) return;
    const entry: OpenFrame = { node, close: onClose, busy };
    frame.current = entry;
    const unregister = register(entry);
    if (!node.contains(document.activeElement)) node.focus({ preventScroll: true });
    return () => {
      unregister();
      frame.current = null;
      const active = document.activeElement;
      const focusLeftWithUs = !active || active === document.body || node.contains(active);
      if (focusLeftWithUs && opener instanceof HTMLElement && opener.isConnected) opener.focus({ preventScroll: true });
    };
    // registered once per opening; the current onClose and busy are kept in the entry above
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [present]);
  useLayoutEffect(() => {
    if (!frame.current) return;
    frame.current.close = onClose;
    frame.current.busy = busy;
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
        if (present && !busy) onClose();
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
