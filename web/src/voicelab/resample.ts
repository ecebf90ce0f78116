/**
 * Band-limited resampling for the mix: a source at another rate is read through a Kaiser-windowed sinc
 * filter whose cut-off lies just below the lower of the two Nyquist frequencies. Linear interpolation
 * between neighbouring samples (what the audio graph's buffer source does) folds content near and above
 * the new Nyquist back into the audible band: a 15 kHz tone at 48 kHz left an alias at 11.1 kHz, 17 dB
 * down. This filter passes up to 19 kHz at 44.1 kHz within 0.02 dB and keeps what lies 23 kHz and more
 * (at 44.1 kHz) some 64 dB down, so that aliases land at 21.1 kHz or above, beyond the 192 kbit/s MP3's
 * own low-pass, and everything folded below that is 60 dB down or more.
 *
 * A polyphase filter bank: the rates' ratio in lowest terms, s / t, has t distinct phases (147 from
 * 48 kHz, 2 from 22.05 kHz), and each phase's taps are worked out once; an output frame is one short
 * dot product, both channels sharing the weights.
 */

// Zero crossings of the sinc on each side, at the lower rate: a sharper cut-off costs more of them.
const HALF_WIDTH = 22;
// The cut-off, in cycles per sample of the lower rate.
const CUTOFF = 0.474;
// The window's shape: some 64 dB of stop-band attenuation at this width.
const BETA = 6.2;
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
 * that is at source frame floor(m × s / t) plus phase (m × s mod t) / t. With few phases the bank holds
 * every phase's taps; with many (rates of no common measure) they are worked out per frame.
 */
interface Conversion {
  s: number;
  t: number;
  half: number; // output frame m reads source frames base - half + 1 .. base + half
  taps: number; // weights per phase: 2 × half rounded up to a multiple of 4, the extra ones 0
  // Taps per phase, phase by phase; single precision (rounding the weights costs some -140 dB) keeps the
  // bank of 147 phases in the first-level cache, a third faster than doubles.
  bank: Float32Array | null;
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
  c = { s: fromRate / g, t: toRate / g, half, taps: Math.ceil(half / 2) * 4, bank: null, scale };
  if (c.t <= MAX_CACHED_PHASES) {
    c.bank = new Float32Array(c.t * c.taps);
    for (let p = 0; p < c.t; p++) fillWeights(c, p, c.bank.subarray(p * c.taps, (p + 1) * c.taps));
  }
  conversions.set(key, c);
  return c;
}

/** The weights of phase p: tap i reads source frame base - half + 1 + i (the padding taps stay 0). */
function fillWeights(c: Conversion, p: number, out: Float32Array) {
  for (let i = 0; i < 2 * c.half; i++) out[i] = c.scale * kernelAt((c.half - 1 - i + p / c.t) * c.scale);
}

/**
 * Adds `n` frames of a source at `fromRate` (channels `l` and `r`; a mono source passes the same samples
 * twice), converted to `toRate`, from output frame `skip` on, times `gain`, into `toLeft` and `toRight`.
 * Each output frame depends on its own position only, so a range mixed piece by piece equals the range
 * mixed at once. Each sample is rounded to a 32-bit float before the gain, as a resampled buffer would
 * hold it. Outside the source the signal is silence.
 *
 * `l` and `r` may hold a window of the source only: frames `origin` onwards of a source `total` frames
 * long. The window must hold every frame of `sourceSpan` for the range; the result is the same.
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
  origin = 0,
  total = origin + l.length,
): void {
  const c = conversion(fromRate, toRate);
  const { s, t, half, taps } = c;
  const bank = c.bank ?? new Float32Array(taps);
  const mono = l === r;
  // The source frame and phase of output frame skip, then stepped on frame by frame.
  let base = Math.floor((skip * s) / t);
  let p = (skip * s) % t;
  const step = Math.floor(s / t);
  const phaseStep = s % t;
  for (let j = 0; j < n; j++) {
    const first = base - half + 1;
    let at = p * taps;
    if (!c.bank) {
      fillWeights(c, p, bank);
      at = 0;
    }
    let a = 0;
    let b = 0;
    if (first >= 0 && first + taps <= total) {
      // Four partial sums per channel: a single running sum waits on each addition before the next.
      const end = at + taps;
      if (mono) {
        let a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        for (let i = at, k = first - origin; i < end; i += 4, k += 4) {
          a0 += l[k] * bank[i];
          a1 += l[k + 1] * bank[i + 1];
          a2 += l[k + 2] * bank[i + 2];
          a3 += l[k + 3] * bank[i + 3];
        }
        a = b = a0 + a1 + (a2 + a3);
      } else {
        let a0 = 0, a1 = 0, a2 = 0, a3 = 0, b0 = 0, b1 = 0, b2 = 0, b3 = 0;
        for (let i = at, k = first - origin; i < end; i += 4, k += 4) {
          const w0 = bank[i];
          const w1 = bank[i + 1];
          const w2 = bank[i + 2];
          const w3 = bank[i + 3];
          a0 += l[k] * w0;
          b0 += r[k] * w0;
          a1 += l[k + 1] * w1;
          b1 += r[k + 1] * w1;
          a2 += l[k + 2] * w2;
          b2 += r[k + 2] * w2;
          a3 += l[k + 3] * w3;
          b3 += r[k + 3] * w3;
        }
        a = a0 + a1 + (a2 + a3);
        b = b0 + b1 + (b2 + b3);
      }
    } else {
      // Near the source's ends: only the taps that fall inside it.
      const lo = Math.max(0, -first);
      const hi = Math.min(taps, total - first);
      const k = first - origin;
      for (let i = lo; i < hi; i++) {
        const w = bank[at + i];
        a += l[k + i] * w;
        b += r[k + i] * w;
      }
    }
    toLeft[j] += Math.fround(a) * gain;
    toRight[j] += Math.fround(b) * gain;
    base += step;
    p += phaseStep;
    if (p >= t) {
      p -= t;
      base++;
    }
  }
}

/**
 * The source frames [from, to) that output frames [skip, skip + n) read, within a source of `total`
 * frames: the window `addResampled` needs for that range.
 */
export function sourceSpan(skip: number, n: number, fromRate: number, toRate: number, total: number): [number, number] {
  const { s, t, half, taps } = conversion(fromRate, toRate);
  const firstOf = (m: number) => Math.floor((m * s) / t) - half + 1;
  const from = Math.max(0, Math.min(total, firstOf(skip)));
  return [from, Math.max(from, Math.min(total, firstOf(skip + n - 1) + taps))];
}

/**
 * One range of a conversion: output frames [skip, skip + left.length) into `left` and `right` (any
 * contents) from the source window `l`, `r` that starts at source frame `origin`. A mono source has no
 * `r` (and no `right`): `l` is read for both sides.
 */
export interface ResampleRequest {
  id: number;
  l: Float32Array;
  r: Float32Array | null;
  left: Float32Array;
  right: Float32Array | null;
  origin: number;
  total: number;
  skip: number;
  fromRate: number;
  toRate: number;
}

/** The range converted, with every buffer of its request given back. */
export type ResampleReply = Pick<ResampleRequest, "id" | "l" | "r" | "left" | "right">;

// The unused side of a mono source's conversion.
let scratch = new Float32Array(0);

/** Converts a request's range into its own `left` and `right` (what a resampling worker does). */
export function convertRequest(request: ResampleRequest): ResampleReply {
  const { id, l, r, left, right, origin, total, skip, fromRate, toRate } = request;
  const n = left.length;
  if (!r && scratch.length < n) scratch = new Float32Array(n);
  const toRight = right ?? scratch.subarray(0, n);
  left.fill(0);
  toRight.fill(0);
  addResampled(l, r ?? l, left, toRight, n, skip, fromRate, toRate, 1, origin, total);
  return { id, l, r, left, right };
}

/** The buffers of a request or reply, to be moved rather than copied. */
export const requestBuffers = ({ l, r, left, right }: Omit<ResampleReply, "id">): ArrayBuffer[] =>
  [l, r, left, right].flatMap((a) => (a ? [a.buffer as ArrayBuffer] : []));
