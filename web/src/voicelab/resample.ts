/**
 * Band-limited resampling for the mix: a source at another rate is read through a Kaiser-windowed sinc
 * filter whose cut-off lies just below the lower of the two Nyquist frequencies. Linear interpolation
 * between neighbouring samples (what the audio graph's buffer source does) folds content near and above
 * the new Nyquist back into the audible band: a 15 kHz tone at 48 kHz left an alias at 11.1 kHz, 17 dB
 * down. This filter keeps aliases and images some 80 dB down and passes up to about 19 kHz at 44.1 kHz.
 */

// Zero crossings of the sinc on each side, at the lower rate: a sharper cut-off costs more of them.
const HALF_WIDTH = 48;
// The cut-off, in cycles per sample of the lower rate: the transition band ends at its Nyquist (0.5).
const CUTOFF = 0.47;
// The window's shape: about 80 dB of stop-band attenuation.
const BETA = 8;
// Kernel values per sample step, interpolated linearly between.
const PHASES = 512;

/** The modified Bessel function of the first kind, order 0 (its series converges fast for these β). */
function besselI0(x: number): number {
  let sum = 1;
  let term = 1;
  for (let k = 1; k < 40; k++) {
    term *= (x / (2 * k)) ** 2;
    sum += term;
  }
  return sum;
}

/** The filter at distances 0 .. HALF_WIDTH (lower-rate samples), PHASES values per sample, plus a guard. */
const KERNEL = (() => {
  const table = new Float64Array(HALF_WIDTH * PHASES + 2);
  const norm = besselI0(BETA);
  for (let i = 0; i <= HALF_WIDTH * PHASES; i++) {
    const u = i / PHASES;
    const x = 2 * CUTOFF * u;
    const sinc = u === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
    table[i] = 2 * CUTOFF * sinc * (besselI0(BETA * Math.sqrt(1 - (u / HALF_WIDTH) ** 2)) / norm);
  }
  return table;
})();

/** The kernel at `distance` lower-rate samples (0 beyond HALF_WIDTH). */
function kernelAt(distance: number): number {
  const x = (distance < 0 ? -distance : distance) * PHASES;
  const i = x | 0;
  return i >= HALF_WIDTH * PHASES ? (i === HALF_WIDTH * PHASES ? KERNEL[i] : 0) : KERNEL[i] + (KERNEL[i + 1] - KERNEL[i]) * (x - i);
}

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));
// Rates are whole numbers of frames per second; a fraction would only make the phases endless.
const wholeRate = (rate: number) => Math.max(1, Math.round(rate));

/**
 * A conversion from one whole rate to another: output frame m lies at source position m × from / to,
 * that is at source frame floor(m × s / t) plus phase (m × s mod t) / t (s / t: the rates' ratio in lowest
 * terms). The taps' weights depend on the phase alone, so they are worked out once per phase where there
 * are few (147 from 48 kHz, 2 from 22.05 kHz), else per frame.
 */
interface Conversion {
  s: number;
  t: number;
  taps: number; // weights per output frame, for source frames base - taps / 2 + 1 .. base + taps / 2
  weights: Float64Array | null; // taps per phase, phase by phase
  scale: number;
}

const MAX_CACHED_PHASES = 1024;
const conversions = new Map<string, Conversion>();

function conversion(fromRate: number, toRate: number): Conversion {
  fromRate = wholeRate(fromRate);
  toRate = wholeRate(toRate);
  const key = `${fromRate}/${toRate}`;
  let c = conversions.get(key);
  if (c) return c;
  const g = gcd(fromRate, toRate);
  // Going down in rate the filter widens by the ratio, so that it cuts at the new Nyquist.
  const scale = Math.min(1, toRate / fromRate);
  const half = Math.ceil(HALF_WIDTH / scale);
  c = { s: fromRate / g, t: toRate / g, taps: 2 * half, weights: null, scale };
  if (c.t <= MAX_CACHED_PHASES) {
    c.weights = new Float64Array(c.t * c.taps);
    for (let p = 0; p < c.t; p++) fillWeights(c, p, c.weights.subarray(p * c.taps, (p + 1) * c.taps));
  }
  conversions.set(key, c);
  return c;
}

/** The weights of the taps of phase p (tap i reads source frame base - taps / 2 + 1 + i). */
function fillWeights(c: Conversion, p: number, out: Float64Array) {
  const half = c.taps / 2;
  for (let i = 0; i < c.taps; i++) out[i] = c.scale * kernelAt((half - 1 - i + p / c.t) * c.scale);
}

/**
 * Adds `n` frames of a source at `fromRate` (channels `l` and `r`; a mono source passes the same samples
 * twice), converted to `toRate`, from output frame `skip` on, times `gain`, into `toLeft` and `toRight`.
 * Each output frame depends on its own position only, so a range mixed piece by piece equals the range
 * mixed at once. Each sample is rounded to a 32-bit float before the gain, as a resampled buffer would
 * hold it. Outside the source the signal is silence.
 */
export function addResampled(
  l: Float32Array,
  r: Float32Array,
  toLeft: Float32Array,
  toRight: Float32Array,
  n: number,
  skip: number,
  fromRate: number,
  toRate: number,
  gain: number,
): void {
  const c = conversion(fromRate, toRate);
  const { s, t, taps, weights } = c;
  const half = taps / 2;
  const scratch = weights ? null : new Float64Array(taps);
  for (let j = 0; j < n; j++) {
    const m = j + skip;
    const base = Math.floor((m * s) / t);
    const p = (m * s) % t;
    const first = base - half + 1;
    let w: Float64Array;
    let at: number;
    if (weights) {
      w = weights;
      at = p * taps;
    } else {
      fillWeights(c, p, scratch!);
      w = scratch!;
      at = 0;
    }
    const lo = Math.max(0, -first);
    const hi = Math.min(taps, l.length - first);
    let a = 0;
    let b = 0;
    for (let i = lo; i < hi; i++) {
      const k = first + i;
      const wi = w[at + i];
      a += l[k] * wi;
      b += r[k] * wi;
    }
    toLeft[j] += Math.fround(a) * gain;
    toRight[j] += Math.fround(b) * gain;
  }
}
