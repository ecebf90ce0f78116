import { concatBytes, encodeChunk, planChunks, type ChunkJob } from "./mp3Chunks";

type Answer = { id: number; bytes?: Uint8Array; error?: string };

/** Starts one encoder thread; the bench (and any host without a module URL) can supply its own. */
let makeWorker: () => Worker = () => new Worker(new URL("./mp3Worker.ts", import.meta.url), { type: "module" });

export function setMp3WorkerFactory(factory: () => Worker) {
  makeWorker = factory;
  pool = [];
}

let pool: Worker[] = [];
let nextId = 0;

function workers(count: number): Worker[] | null {
  if (typeof Worker === "undefined") return null;
  try {
    while (pool.length < count) pool.push(makeWorker());
  } catch (err) {
    console.error("[VoiceLab] Encoder threads unavailable:", err);
    return null;
  }
  return pool.slice(0, count);
}

function run(worker: Worker, job: ChunkJob, channels: number, rate: number, kbps: number): Promise<Uint8Array> {
  const id = ++nextId;
  return new Promise((resolve, reject) => {
    const onMessage = (e: MessageEvent<Answer>) => {
      if (e.data.id !== id) return;
      worker.removeEventListener("message", onMessage);
      worker.removeEventListener("error", onError);
      if (e.data.bytes) resolve(e.data.bytes);
      else reject(new Error(e.data.error ?? "MP3 encoding failed"));
    };
    const onError = (e: ErrorEvent) => {
      worker.removeEventListener("message", onMessage);
      worker.removeEventListener("error", onError);
      reject(new Error(e.message || "MP3 encoder thread failed"));
    };
    worker.addEventListener("message", onMessage);
    worker.addEventListener("error", onError);
    worker.postMessage({ id, job, channels, rate, kbps });
  });
}

/**
 * Encodes 16-bit stereo samples in pieces on several threads at once and joins their frames;
 * without threads (or with one piece) it encodes in place.
 */
export async function encodeInPieces(left: Int16Array, right: Int16Array, rate: number, kbps: number): Promise<Uint8Array> {
  const threads = Math.min(8, Math.max(1, (typeof navigator !== "undefined" && navigator.hardwareConcurrency) || 4));
  const jobs = planChunks(left, right, threads);
  const available = jobs.length > 1 ? workers(jobs.length) : null;
  if (!available) return concatBytes(jobs.map((job) => encodeChunk(job, 2, rate, kbps)));
  try {
    return concatBytes(await Promise.all(jobs.map((job, i) => run(available[i], job, 2, rate, kbps))));
  } catch (err) {
    // A thread that cannot start or fails leaves the work to this one.
    console.error("[VoiceLab] Encoding on threads failed:", err);
    pool = [];
    return concatBytes(jobs.map((job) => encodeChunk(job, 2, rate, kbps)));
  }
}
