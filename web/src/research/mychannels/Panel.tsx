import { motion } from "framer-motion";
import type { ReactNode } from "react";

/** One panel of the dashboard's bottom row, sliding in after the ones before it. */
export function Panel({ title, index, children, testId }: { title: string; index: number; children: ReactNode; testId: string }) {
  return (
    <motion.section
      className="research-card mc-panel"
      data-testid={testId}
      initial={{ opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.3, delay: index * 0.08 }}
    >
      <h3>{title}</h3>
      {children}
    </motion.section>
  );
}

/** A panel without rows: its error, its loading rows while a load that may fill it runs, else its empty text. */
export function Empty({ error, text, loading }: { error?: string; text: string; loading: boolean }) {
  if (error) return <p className="mc-red qr-small">{error}</p>;
  if (loading)
    return (
      <div aria-busy="true">
        {Array.from({ length: 5 }, (_, r) => (
          <div key={r} className="skeleton skeleton--slide mc-skel-row" />
        ))}
      </div>
    );
  return <p className="qr-muted qr-small">{text}</p>;
}
