import { memo, useEffect, useRef, useState } from "react";
import { resolveCssColor } from "../shell/widgets/utils";
import { canWatchView, watchView } from "../shell/widgets/watchView";
import { waveformBars } from "./audioMath";

const FALLBACK = (alpha: number) => `rgba(59, 130, 246, ${alpha})`;

// Style variables resolved in this turn of the page. A style read after a canvas changed size brings
// the page's layout up to date, so many waveforms drawn in one turn read each variable once; the next
// turn reads it again (the theme may have changed).
const resolvedThisTurn = new Map<string, string>();

function resolveColor(color: string): string {
  if (!color.startsWith("var(")) return color.trim();
  let resolved = resolvedThisTurn.get(color);
  if (resolved === undefined) {
    if (resolvedThisTurn.size === 0) setTimeout(() => resolvedThisTurn.clear(), 0);
    resolved = resolveCssColor(color).trim();
    resolvedThisTurn.set(color, resolved);
  }
  return resolved;
}

/** A colour at the given alpha; style variables are resolved, hex colours converted. */
export function withAlpha(color: string, alpha: number): string {
  const resolved = resolveColor(color);
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(resolved);
  if (!hex) return FALLBACK(alpha);
  const digits = hex[1].length === 3 ? [...hex[1]].map((d) => d + d).join("") : hex[1];
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16));
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

/**
 * A clip's waveform. It is drawn once it is in view, and again only when its peaks, size or colour
 * changed since; the colour is resolved once per drawing (a style variable costs a style read) and
 * the bars are filled as one path. Without an intersection observer every waveform is drawn at once.
 */
export const WaveformCanvas = memo(function WaveformCanvas({ peaks, width, height, color }: { peaks: number[]; width: number; height: number; color: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [shown, setShown] = useState(() => !canWatchView());
  const drawn = useRef<{ peaks: number[]; width: number; height: number; color: string } | null>(null);
  useEffect(() => {
    const el = canvas.current;
    if (!el || !canWatchView()) return;
    return watchView(el, setShown);
  }, []);
  useEffect(() => {
    const el = canvas.current;
    if (!shown || !el || width <= 0) return;
    const last = drawn.current;
    if (last && last.peaks === peaks && last.width === width && last.height === height && last.color === color) return;
    const ctx = el.getContext("2d");
    if (!ctx) return;
    drawn.current = { peaks, width, height, color };
    const base = resolveColor(color);
    const ratio = window.devicePixelRatio || 1;
    el.width = Math.round(width * ratio);
    el.height = Math.round(height * ratio);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.fillStyle = withAlpha(base, 0.08);
    ctx.fillRect(0, 0, width, height);
    ctx.strokeStyle = withAlpha(base, 0.19);
    ctx.lineWidth = 1;
    ctx.strokeRect(0.5, 0.5, width - 1, height - 1);
    const bars = waveformBars(peaks, width);
    const barWidth = Math.max(2, (width - 4) / bars.length - 1);
    const gradient = ctx.createLinearGradient(0, 0, 0, height);
    gradient.addColorStop(0, withAlpha(base, 1));
    gradient.addColorStop(0.5, withAlpha(base, 1));
    gradient.addColorStop(1, withAlpha(base, 0.6));
    ctx.fillStyle = gradient;
    ctx.beginPath();
    bars.forEach((value, j) => {
      const h = Math.max(2, value * (height - 8));
      const x = 2 + j * (barWidth + 1);
      if (ctx.roundRect) ctx.roundRect(x, (height - h) / 2, barWidth, h, 1);
      else ctx.rect(x, (height - h) / 2, barWidth, h);
    });
    ctx.fill();
  }, [shown, peaks, width, height, color]);
  return <canvas ref={canvas} style={{ width, height, display: "block" }} aria-hidden="true" />;
});
