import { encodeChunk, type ChunkJob } from "./mp3Chunks";

// One encoder thread of the mix: encodes the pieces it is sent and answers with their frames.
interface Request {
  id: number;
  job: ChunkJob;
  channels: number;
  rate: number;
  kbps: number;
}

const scope = self as unknown as { onmessage: ((e: MessageEvent<Request>) => void) | null; postMessage(message: unknown, transfer?: Transferable[]): void };

scope.onmessage = (e) => {
  const { id, job, channels, rate, kbps } = e.data;
  try {
    const bytes = encodeChunk(job, channels, rate, kbps);
    scope.postMessage({ id, bytes }, [bytes.buffer]);
  } catch (err) {
    scope.postMessage({ id, error: err instanceof Error ? err.message : String(err) });
  }
};
