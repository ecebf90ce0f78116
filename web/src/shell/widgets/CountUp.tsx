import { useEffect, useState } from "react";

const defaultFormat = (n: number) => n.toLocaleString();

/** Counts from 0 to the value with an ease-out cubic curve. */
export function CountUp({
  value,
  duration = 600,
  formatFn = defaultFormat,
  className,
}: {
  value: number;
  duration?: number;
  formatFn?: (n: number) => string;
  className?: string;
}) {
  const [shown, setShown] = useState(0);

  useEffect(() => {
    let frame = 0;
    const start = performance.now();
    const tick = (now: number) => {
      // a frame's timestamp can precede `start` (it is the frame's, not the callback's): never below 0
      const p = duration > 0 ? Math.min(1, Math.max(0, (now - start) / duration)) : 1;
      if (p >= 1) {
        setShown(value);
        return;
      }
      setShown(Math.floor(value * (1 - (1 - p) ** 3)));
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [value, duration]);

  return <span className={className}>{formatFn(shown)}</span>;
}
