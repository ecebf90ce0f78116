import { motion } from "framer-motion";

/** Labelled percentage bars, each filling in a little after the one above it. */
export function Bars({ rows, blue }: { rows: { key: string; name: string; percentage: number }[]; blue?: boolean }) {
  return (
    <ul className="mc-bars">
      {rows.map((r, i) => (
        <li key={r.key}>
          <div className="mc-bars__line">
            <span>{r.name}</span>
            <span className="qr-muted">{r.percentage.toFixed(1)}%</span>
          </div>
          <div className="mc-bars__track">
            <motion.div
              className={`mc-bars__fill${blue ? " mc-bars__fill--blue" : ""}`}
              initial={{ width: 0 }}
              animate={{ width: `${Math.min(100, r.percentage)}%` }}
              transition={{ duration: 0.4, delay: i * 0.04 }}
            />
          </div>
        </li>
      ))}
    </ul>
  );
}
