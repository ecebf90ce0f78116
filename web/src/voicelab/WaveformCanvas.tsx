import { useEffect, useRef } from "react";
import { resolveCssColor } from "../shell/widgets/utils";
import { waveformBars } from "./audioMath";

const FALLBACK = (alpha: number) => `rgba(59, 130, 246, ${alpha})`;

/** A colour at the given alpha; style variables are resolved, hex colours converted. */
export function withAlpha(color: string, alpha: number): string {
  const resolved = color.startsWith("var(") ? resolveCssColor(color).trim() : color.trim();
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(resolved);
  if (!hex) return FALLBACK(alpha);
  const digits = hex[1].length === 3 ? [...hex[1]].map((d) => d + d).join("") : hex[1];
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16));
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

export function WaveformCanvas({ peaks, width, height, color }: { peaks: number[]; width: number; height: number; color: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext("2d");
    if (!el || !ctx || width <= 0) return;
    const ratio = window.devicePixelRatio || 1;
    el.width = Math.round(width * ratio);
    el.height = Math.round(height * ratio);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.fillStyle = withAlpha(color, 0.08);
    ctx.fillRect(0, 0, width, height);
    ctx.strokeStyle = withAlpha(color, 0.19);
    ctx.lineWidth = 1;
    ctx.strokeRect(0.5, 0.5, width - 1, height - 1);
    const bars = waveformBars(peaks, width);
    const barWidth = Math.max(2, (width - 4) / bars.length - 1);
    const gradient = ctx.createLinearGradient(0, 0, 0, height);
    gradient.addColorStop(0, withAlpha(color, 1));
    gradient.addColorStop(0.5, withAlpha(color, 1));
    gradient.addColorStop(1, withAlpha(color, 0.6));
    ctx.fillStyle = gradient;
    bars.forEach((value, j) => {
      const h = Math.max(2, value * (height - 8));
      const x = 2 + j * (barWidth + 1);
      ctx.beginPath();
      if (ctx.roundRect) ctx.roundRect(x, (height - h) / 2, barWidth, h, 1);
      else ctx.rect(x, (height - h) / 2, barWidth, h);
      ctx.fill();
    });
  }, [peaks, width, height, color]);
  return <canvas ref={canvas} style={{ width, height, display: "block" }} aria-hidden="true" />;
}
