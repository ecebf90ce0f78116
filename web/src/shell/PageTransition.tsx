import { motion } from "framer-motion";
import { useEffect, useRef, useState, type MouseEventHandler, type ReactNode } from "react";

/** How long a page's entrance waits at its start for the page's first answers (see `hold`). */
export const ENTRANCE_HOLD_MS = 100;

/**
 * A fade with a rise of `by` px, leaving with the same rise. A whole transform (not `y`) runs on the
 * compositor, so the entrance costs the page no frames; it ends as no transform at all, or
 * fixed-position content inside would be placed in the moving element instead of the window.
 */
export const riseEntrance = (by: number) => ({
  start: { opacity: 0, transform: `translateY(${by}px)` },
  shown: { opacity: 1, transform: "translateY(0px)", transitionEnd: { transform: "none" } },
  gone: { opacity: 0, transform: `translateY(${-by}px)` },
});

const entrance = riseEntrance(10);

/**
 * Whether the entrance still waits: while `hold` is up, for at most ENTRANCE_HOLD_MS from the mount.
 * Once started, the entrance never waits again.
 */
function useEntranceHeld(hold: boolean): boolean {
  const [expired, setExpired] = useState(false);
  const started = useRef(false);
  if (!hold || expired) started.current = true;
  const held = !started.current;
  useEffect(() => {
    if (!held) return;
    const timer = setTimeout(() => setExpired(true), ENTRANCE_HOLD_MS);
    return () => clearTimeout(timer);
  }, [held]);
  return held;
}

/**
 * The page's entrance: a fade and a short rise. A page whose first answers are on their way passes
 * `hold` until they are in: the page stays invisible at the entrance's start meanwhile (and is not
 * drawn), so answers arriving soon are drawn once, with the page, instead of after its placeholders.
 */
export function PageTransition({
  children,
  className,
  hold = false,
  onContextMenu,
}: {
  children: ReactNode;
  className?: string;
  hold?: boolean;
  onContextMenu?: MouseEventHandler<HTMLDivElement>;
}) {
  const held = useEntranceHeld(hold);
  return (
    <motion.div
      className={className ? `page-transition ${className}` : "page-transition"}
      variants={entrance}
      initial="start"
      animate={held ? "start" : "shown"}
      exit={{ opacity: 0 }}
      transition={{ duration: 0.2, ease: "easeOut" }}
      onContextMenu={onContextMenu}
    >
      {children}
    </motion.div>
  );
}
