import { requestBuffers, sourceSpan, type ResampleReply, type ResampleRequest } from "./resample";

// Below this many output frames (some 1.5 s) the messages cost more than the work they share out.
const MIN_PARALLEL_FRAMES = 65536;
const MAX_WORKERS = 8;
// Output frames per range, at most: what is in flight (two ranges per worker) stays a few megabytes
// whatever the source's length, and the page copies each range in while the workers go on.
const MAX_RANGE_FRAMES = 32768;
const IN_FLIGHT_PER_WORKER = 2;
// Buffers of earlier ranges are handed out again, so a conversion writes little into fresh memory (on
// some machines a first write to a page costs more than filtering it); let go, with the workers, once
// nothing has converted for this long.
const SPARE_KEEP_MS = 10000;
// as many as the ranges in flight use, and as many again for ranges of another size
const MAX_SPARES = 2 * 4 * IN_FLIGHT_PER_WORKER * MAX_WORKERS;

interface Pending {
  resolve: (reply: ResampleReply) => void;
  reject: (reason: string) => void;
}

// The workers, once started; null where there are none to be had (no workers, one core, or they failed).
let pool: Worker[] | null | undefined;
let nextId = 0;
const pending = new Map<number, Pending>();
const spares: ArrayBuffer[] = [];
let spareTimer: ReturnType<typeof setTimeout> | undefined;

// The workers are given up for good (conversions run on the page's thread from then on); the ranges
// still in them fail, and their conversion is made again on the page's thread.
function giveUp(reason: string) {
  for (const w of pool ?? []) w.terminate();
  pool = null;
  for (const [id, p] of [...pending]) {
    pending.delete(id);
    p.reject(reason);
  }
}

function workers(): Worker[] | null {
  if (pool !== undefined) return pool;
  const cores = typeof navigator === "undefined" ? 1 : navigator.hardwareConcurrency || 1;
  if (typeof Worker !== "function" || cores < 2) return (pool = null);
  const started: Worker[] = [];
  try {
    for (let i = 0; i < Math.min(cores, MAX_WORKERS); i++) {
      const w = new Worker(new URL("./resample.worker.ts", import.meta.url), { type: "module" });
      w.onmessage = ({ data }: MessageEvent<ResampleReply>) => {
        const p = pending.get(data.id);
        pending.delete(data.id);
        p?.resolve(data);
      };
      // A worker that cannot run (its script refused or missing).
      w.onerror = (event) => {
        event.preventDefault();
        giveUp("the resampling worker stopped");
      };
      started.push(w);
    }
  } catch {
    for (const w of started) w.terminate();
    return (pool = null);
  }
  return (pool = started);
}

/** `length` floats in a spare buffer when one is large enough (the smallest such), else in a new one. */
function spareFloats(length: number): Float32Array {
  let best = -1;
  for (let i = 0; i < spares.length; i++) {
    if (spares[i].byteLength >= length * 4 && (best < 0 || spares[i].byteLength < spares[best].byteLength)) best = i;
  }
  return best < 0 ? new Float32Array(length) : new Float32Array(spares.splice(best, 1)[0], 0, length);
}

// Nothing converted for a while: the spare buffers and the idle workers go, to start again when needed.
function letGo() {
  spares.length = 0;
  if (pending.size > 0 || !pool) return;
  for (const w of pool) w.terminate();
  pool = undefined;
}

function keepSpares(arrays: (Float32Array | null)[]) {
  for (const a of arrays) if (a && spares.length < MAX_SPARES) spares.push(a.buffer as ArrayBuffer);
  clearTimeout(spareTimer);
  spareTimer = setTimeout(letGo, SPARE_KEEP_MS);
}

function convertRange(worker: Worker, request: Omit<ResampleRequest, "id">): Promise<ResampleReply> {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    worker.postMessage({ ...request, id } satisfies ResampleRequest, { transfer: requestBuffers(request) });
  });
}

// The workers a conversion of `n` output frames goes to (started here if need be), or null.
const crewFor = (n: number): Worker[] | null => (n >= MIN_PARALLEL_FRAMES ? workers() : null);

/** Whether a conversion of `n` output frames goes to the workers (started here if need be). */
export const sharedOut = (n: number): boolean => crewFor(n) !== null;

/**
 * Output frames [0, n) of source channels `l` and `r` (the same array for a mono source) at `fromRate`,
 * converted to `toRate` by the page's workers, range by range, into the two arrays `outputs` gives
 * (zeros; asked for once the first ranges are on their way, so making them overlaps the work): bit for
 * bit what `addResampled` adds to zeros on the page's thread, as every output frame depends on its own
 * position only. False, with nothing promised about the outputs, where no workers can take it (the
 * caller converts on its own thread).
 */
export async function resampleInWorkers(
  l: Float32Array,
  r: Float32Array,
  n: number,
  fromRate: number,
  toRate: number,
  outputs: () => [Float32Array, Float32Array],
): Promise<boolean> {
  const crew = crewFor(n);
  if (!crew) return false;
  const mono = l === r;
  const size = Math.min(MAX_RANGE_FRAMES, Math.ceil(n / crew.length));
  let next = 0;
  // Each worker takes its next range when it gives one back, until none is left.
  const run = async (worker: Worker): Promise<void> => {
    while (next < n) {
      const skip = next;
      const count = Math.min(size, n - skip);
      next += count;
      const [from, to] = sourceSpan(skip, count, fromRate, toRate, l.length);
      const window = (channel: Float32Array) => {
        const copy = spareFloats(to - from);
        copy.set(channel.subarray(from, to));
        return copy;
      };
      const reply = await convertRange(worker, {
        l: window(l),
        r: mono ? null : window(r),
        left: spareFloats(count),
        right: mono ? null : spareFloats(count),
        origin: from,
        total: l.length,
        skip,
        fromRate,
        toRate,
      });
      const [left, right] = outputs();
      left.set(reply.left, skip);
      right.set(reply.right ?? reply.left, skip);
      keepSpares([reply.l, reply.r, reply.left, reply.right]);
    }
  };
  try {
    await Promise.all(crew.flatMap((w) => Array.from({ length: IN_FLIGHT_PER_WORKER }, () => run(w))));
    return true;
  } catch {
    return false;
  }
}
