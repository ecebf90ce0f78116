/** Particle systems of the ambient layer, one per theme; sizes in CSS pixels, motion per frame. */

export interface Particle {
  x: number;
  y: number;
  r: number;
  vx: number;
  vy: number;
  f: number;
  phase: number;
  amp: number;
  rot: number;
  spin: number;
  opacity: number;
  color: string;
  len: number;
}

const TAU = Math.PI * 2;
const rand = (min: number, max: number) => min + Math.random() * (max - min);
const pick = <T,>(list: readonly T[]) => list[Math.floor(Math.random() * list.length)];

function base(width: number, height: number): Particle {
  return {
    x: rand(0, width),
    y: rand(0, height),
    r: 1,
    vx: 0,
    vy: 0,
    f: 0,
    phase: rand(0, TAU),
    amp: 0,
    rot: 0,
    spin: 0,
    opacity: 1,
    color: "#ffffff",
    len: 0,
  };
}

interface System {
  count: number;
  create(w: number, h: number, index: number): Particle;
  step(p: Particle, t: number, w: number, h: number): void;
  draw(ctx: CanvasRenderingContext2D, p: Particle, t: number, w: number, h: number): void;
}

function disc(ctx: CanvasRenderingContext2D, x: number, y: number, r: number) {
  ctx.beginPath();
  ctx.arc(x, y, r, 0, TAU);
  ctx.fill();
}

function wrapDrift(p: Particle, w: number, h: number) {
  p.x += p.vx;
  p.y += p.vy;
  if (p.x < 0) p.x += w;
  else if (p.x > w) p.x -= w;
  if (p.y < 0) p.y += h;
  else if (p.y > h) p.y -= h;
}

function driftVelocity(p: Particle, min: number, max: number) {
  const speed = rand(min, max);
  const angle = rand(0, TAU);
  p.vx = Math.cos(angle) * speed;
  p.vy = Math.sin(angle) * speed;
}

const SYSTEMS: Record<string, System> = {
  sakura: {
    count: 12,
    create(w, h) {
      const p = base(w, h);
      p.r = rand(4, 8);
      p.vy = rand(0.5, 1.0);
      p.f = rand(0.01, 0.03);
      p.spin = rand(-0.01, 0.01);
      p.opacity = rand(0.6, 0.9);
      return p;
    },
    step(p, t, w, h) {
      p.y += p.vy;
      p.x += 0.5 * Math.sin(t * p.f + p.phase);
      p.rot += p.spin;
      if (p.y > h + 20) {
        p.y = -20;
        p.x = rand(0, w);
      }
    },
    draw(ctx, p) {
      ctx.save();
      ctx.translate(p.x, p.y);
      ctx.rotate(p.rot);
      ctx.fillStyle = `rgba(255, 183, 197, ${p.opacity})`;
      ctx.beginPath();
      ctx.ellipse(0, 0, 0.6 * p.r, p.r, 0, 0, TAU);
      ctx.fill();
      ctx.restore();
    },
  },
  ember: {
    count: 30,
    create(w, h) {
      const p = base(w, h);
      p.y = h + rand(0, 100);
      p.r = rand(1, 4);
      p.vy = rand(1.0, 2.5);
      p.f = rand(0.02, 0.05);
      p.amp = rand(10, 40);
      p.color = pick(["#e85d04", "#f48c06", "#ffd166"]);
      return p;
    },
    step(p, t, w, h) {
      p.y -= p.vy;
      p.x += Math.sin(t * p.f + p.phase) * p.amp * 0.02;
      if (p.y < -10) {
        p.y = h + rand(0, 50);
        p.x = rand(0, w);
      }
    },
    draw(ctx, p, _t, _w, h) {
      ctx.globalAlpha = Math.min(0.8, Math.max(0, (1 - p.y / h) * 0.8));
      ctx.fillStyle = p.color;
      disc(ctx, p.x, p.y, p.r);
      ctx.globalAlpha = 1;
    },
  },
  "obsidian-rain": {
    count: 20,
    create(w, h) {
      const p = base(w, h);
      p.len = rand(40, 100);
      p.vy = rand(1.0, 2.5);
      return p;
    },
    step(p, _t, w, h) {
      p.y += p.vy;
      if (p.y > h + p.len) {
        p.y = -p.len;
        p.x = rand(0, w);
      }
    },
    draw(ctx, p) {
      ctx.save();
      ctx.translate(p.x, p.y);
      ctx.rotate((3 * Math.PI) / 180);
      ctx.fillStyle = "rgba(200, 210, 220, 0.12)";
      ctx.fillRect(0, 0, 1, p.len);
      ctx.restore();
    },
  },
  "golden-hour": {
    count: 20,
    create(w, h) {
      const p = base(w, h);
      p.r = rand(1, 3);
      driftVelocity(p, 0.1, 0.3);
      return p;
    },
    step: (p, _t, w, h) => wrapDrift(p, w, h),
    draw(ctx, p, t) {
      ctx.fillStyle = `rgba(240, 165, 0, ${0.2 + 0.2 * Math.sin(t * 0.02 + p.phase)})`;
      disc(ctx, p.x, p.y, p.r);
    },
  },
  "midnight-tokyo": {
    count: 25,
    create(w, h) {
      const p = base(w, h);
      p.r = rand(2, 5);
      p.vy = rand(0.1, 0.3);
      p.vx = rand(-0.15, 0.15);
      p.color = pick(["#9b5de5", "#00f5d4", "#ffffff"]);
      return p;
    },
    step(p, _t, w, h) {
      p.y += p.vy;
      p.x += p.vx;
      if (p.y > h + 10) {
        p.y = -10;
        p.x = rand(0, w);
      }
    },
    draw(ctx, p, t) {
      ctx.globalAlpha = 0.15 + 0.35 * (0.5 + 0.5 * Math.sin(t * 0.03 + p.phase));
      ctx.fillStyle = p.color;
      disc(ctx, p.x, p.y, p.r);
      ctx.globalAlpha = 1;
    },
  },
  "deep-ocean": {
    count: 20,
    create(w, h) {
      const p = base(w, h);
      p.y = h + rand(0, 100);
      p.r = rand(3, 8);
      p.vy = rand(0.3, 0.8);
      p.f = rand(0.02, 0.04);
      return p;
    },
    step(p, t, w, h) {
      p.y -= p.vy;
      p.x += 0.5 * Math.sin(t * p.f + p.phase);
      if (p.y < -20) {
        p.y = h + rand(0, 50);
        p.x = rand(0, w);
      }
    },
    draw(ctx, p, _t, _w, h) {
      const r = p.y / h;
      const opacity = Math.min(0.4, Math.max(0, r < 0.5 ? r * 0.8 : (1 - r) * 0.8));
      ctx.strokeStyle = `rgba(0, 180, 160, ${opacity})`;
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.arc(p.x, p.y, p.r, 0, TAU);
      ctx.stroke();
    },
  },
  celestial: {
    count: 40,
    create(w, h, index) {
      const p = base(w, h);
      p.r = rand(1, 2);
      driftVelocity(p, 0.05, 0.15);
      p.opacity = rand(0.3, 0.7);
      p.color = index % 8 === 0 ? "201, 168, 76" : "255, 255, 255";
      return p;
    },
    step: (p, _t, w, h) => wrapDrift(p, w, h),
    draw(ctx, p, t) {
      ctx.fillStyle = `rgba(${p.color}, ${p.opacity * (0.7 + 0.3 * Math.sin(t * 0.02 + p.phase))})`;
      disc(ctx, p.x, p.y, p.r);
    },
  },
};

/** Whether the theme has particles at all: a theme without them needs no drawing loop. */
export const hasParticles = (theme: string): boolean => Object.hasOwn(SYSTEMS, theme);

export function createParticles(theme: string, width: number, height: number): Particle[] {
  const system = SYSTEMS[theme];
  if (!system) return [];
  return Array.from({ length: system.count }, (_, i) => system.create(width, height, i));
}

export function stepAndDraw(
  ctx: CanvasRenderingContext2D,
  theme: string,
  particles: Particle[],
  t: number,
  width: number,
  height: number,
): void {
  const system = SYSTEMS[theme];
  if (!system) return;
  for (const p of particles) {
    system.step(p, t, width, height);
    system.draw(ctx, p, t, width, height);
  }
}
