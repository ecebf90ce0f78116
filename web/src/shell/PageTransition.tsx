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
      initial={{ opacity: 0, y: 10 }}
      animate={{ opacity: 1, y: 0 }}
      exit={{ opacity: 0 }}
      transition={{ duration: 0.2, ease: "easeOut" }}
      onContextMenu={onContextMenu}
    >
      {children}
    </motion.div>
  );
}
