import { getTransport } from "../platform/transport";

/** A worker's read of line files: the paths joined by NUL, and the headers of a bytes call. */
export interface LineFilesRequest {
  id: number;
  paths: Uint8Array;
  count: number;
  headers: Record<string, string>;
}

/** A file of a read (undefined: left out), the read's end, or its failure. */
export type LineFilesReply = { id: number; index: number; file: ArrayBuffer | undefined } | { id: number; end: true } | { id: number; error: string };

interface Pending {
  deliver: (index: number, file: ArrayBuffer | undefined) => void;
  settle: (failure?: string) => void;
}

// The worker, once started; null where there is none to be had (no workers, calls cannot be made
// from one, or it failed).
let worker: Worker | null | undefined;
let nextId = 0;
const pending = new Map<number, Pending>();

function ended(id: number, failure?: string) {
  const read = pending.get(id);
  pending.delete(id);
  read?.settle(failure);
}

// The worker is given up for good (the page reads on its own thread from then on); the reads still
// in it fail, so their files are asked for again.
function giveUp(reason: string) {
  worker?.terminate();
  worker = null;
  for (const id of [...pending.keys()]) ended(id, reason);
}

function lineFilesWorker(): Worker | null {
  if (worker !== undefined) return worker;
  if (typeof Worker !== "function" || !getTransport().workerCallHeaders) return (worker = null);
  try {
    worker = new Worker(new URL("./lineFiles.worker.ts", import.meta.url), { type: "module" });
  } catch {
    return (worker = null);
  }
  worker.onmessage = ({ data }: MessageEvent<LineFilesReply>) => {
    if ("index" in data) pending.get(data.id)?.deliver(data.index, data.file);
    else ended(data.id, "error" in data ? data.error : undefined);
  };
  // A worker that cannot run (its script refused or missing).
  worker.onerror = (event) => {
    event.preventDefault();
    giveUp("the line file reader stopped");
  };
  return worker;
}

/** Starts the worker ahead of the first read, so that read does not wait for it. */
export function warmLineFilesReader() {
  lineFilesWorker();
}

/**
 * Reads line files in the worker: `deliver` gets each file as it is complete; settles once the answer
 * is read, or rejects with the failure (files delivered before it stay delivered). Null where no
 * worker can read.
 */
export function readLineFilesInWorker(paths: Uint8Array, count: number, deliver: Pending["deliver"]): Promise<void> | null {
  const reader = lineFilesWorker();
  if (!reader) return null;
  const id = nextId++;
  return new Promise<void>((resolve, reject) => {
    const settle = (failure?: string) => {
      if (failure === undefined) return resolve();
      reject(failure);
      if (worker === reader) giveUp(failure);
    };
    pending.set(id, { deliver, settle });
    const request: LineFilesRequest = { id, paths, count, headers: getTransport().workerCallHeaders ?? {} };
    reader.postMessage(request);
  });
}

/** Forget the worker so tests can give the page a different one. */
export function resetLineFilesReaderForTests() {
  worker?.terminate();
  worker = undefined;
  pending.clear();
}
