import { useEffect, useRef, useState } from "react";
import { createParticles, hasParticles, stepAndDraw, type Particle } from "./particles";
import { AMBIENT_STORAGE_KEY, isAmbientEnabled } from "./themes";
import { useTheme } from "./useTheme";

/** The animated particle layer of the current theme, beneath the content. */
export function AmbientOverlay() {
  const [enabled, setEnabled] = useState(isAmbientEnabled);
  const theme = useTheme();
  const canvasRef = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key === null || e.key === AMBIENT_STORAGE_KEY) setEnabled(isAmbientEnabled());
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);

  const active = enabled && !!theme;

  useEffect(() => {
    const canvas = canvasRef.current;
    // A theme without particles leaves the canvas blank: clearing and handing a full-window canvas
    // to the compositor on every frame would cost the page its main thread for nothing.
    if (!active || !canvas || !theme || !hasParticles(theme)) return;
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    let particles: Particle[] = [];
    let width = 0;
    let height = 0;
    let t = 0;
    let frame = 0;

    const resize = () => {
      const covered = document.fullscreenElement ?? document.documentElement;
      width = covered.clientWidth || window.innerWidth;
      height = covered.clientHeight || window.innerHeight;
      const ratio = window.devicePixelRatio || 1;
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
      canvas.style.width = `${width}px`;
      canvas.style.height = `${height}px`;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      particles = createParticles(theme, width, height);
    };

    const tick = () => {
      frame = requestAnimationFrame(tick);
      if (width === 0 || height === 0) {
        resize();
        return;
      }
      ctx.clearRect(0, 0, width, height);
      t += 1;
      stepAndDraw(ctx, theme, particles, t, width, height);
    };

    resize();
    window.addEventListener("resize", resize);
    document.addEventListener("fullscreenchange", resize);
    frame = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", resize);
      document.removeEventListener("fullscreenchange", resize);
      // The canvas outlives its theme's loop: the last frame's particles would stay on it.
      ctx.clearRect(0, 0, width, height);
    };
  }, [active, theme]);

  if (!active) return null;
  return <canvas ref={canvasRef} className="ambient-overlay" aria-hidden="true" data-testid="ambient-overlay" />;
}
