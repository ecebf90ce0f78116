import { motion } from "framer-motion";
import type { MouseEventHandler, ReactNode } from "react";

export function PageTransition({
  children,
  className,
  onContextMenu,
}: {
  children: ReactNode;
  className?: string;
  onContextMenu?: MouseEventHandler<HTMLDivElement>;
}) {
  return (
    <motion.div
      className={className ? `page-transition ${className}` : "page-transition"}
      // a whole transform (not `y`) runs on the compositor, so the entrance costs the page no frames;
      // it ends as no transform at all, or fixed-position content inside would be placed in the page
      initial={{ opacity: 0, transform: "translateY(10px)" }}
      animate={{ opacity: 1, transform: "translateY(0px)", transitionEnd: { transform: "none" } }}
      exit={{ opacity: 0 }}
      transition={{ duration: 0.2, ease: "easeOut" }}
      onContextMenu={onContextMenu}
    >
      {children}
    </motion.div>
  );
}
