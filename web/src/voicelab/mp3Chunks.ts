import { createMp3Encoder } from "./mp3Encoder";

/**
 * Encoding a long mix in pieces at once. The encoder keeps no bit reservoir, so every frame carries
 * its own data and frames of separately encoded pieces can be joined. Each piece starts PREROLL
 * frames early and runs POSTROLL frames long, so the frames it keeps were shaped by the same
 * neighbouring audio as in one long run; frame k of any piece fed from sample s * 1152 is frame
 * s + k of the whole stream.
 */
export const FRAME = 1152;
const PREROLL = 4;
const POSTROLL = 3;

export interface ChunkJob {
  left: Int16Array;
  right: Int16Array;
  /** Frames of output to drop first (the preroll's). */
  skip: number;
  /** Frames to keep after those, or null for all that follow (the last piece, with the flush). */
  keep: number | null;
}

/** Byte offsets of the frames of an MPEG-1 Layer III stream (the format the encoder writes). */
export function frameOffsets(bytes: Uint8Array): number[] {
  const rates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
  const hz = [44100, 48000, 32000];
  const offsets: number[] = [];
  let at = 0;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff || (bytes[at + 1] & 0xfe) !== 0xfa) throw new Error(`no frame header at byte ${at}`);
    const kbps = rates[bytes[at + 2] >> 4];
    const rate = hz[(bytes[at + 2] >> 2) & 3];
    if (!kbps || !rate) throw new Error(`bad frame header at byte ${at}`);
    offsets.push(at);
    at += Math.floor((144000 * kbps) / rate) + ((bytes[at + 2] >> 1) & 1);
  }
  return offsets;
}

/** Encodes one piece and keeps the frames it is responsible for. */
export function encodeChunk({ left, right, skip, keep }: ChunkJob, channels: number, rate: number, kbps: number): Uint8Array {
  const encoder = createMp3Encoder(channels, rate, kbps);
  const parts: Int8Array[] = [];
  for (let from = 0; from < left.length; from += FRAME) {
    const out = encoder.encodeBuffer(left.subarray(from, from + FRAME), right.subarray(from, from + FRAME));
    if (out.length > 0) parts.push(out.slice());
  }
  const tail = encoder.flush();
  if (tail.length > 0) parts.push(tail.slice());
  const all = concatBytes(parts);
  const offsets = frameOffsets(all);
  const start = skip < offsets.length ? offsets[skip] : all.length;
  const endFrame = keep === null ? offsets.length : skip + keep;
  const end = endFrame < offsets.length ? offsets[endFrame] : all.length;
  return all.slice(start, end);
}

export function concatBytes(parts: ArrayLike<number>[] & { length: number }): Uint8Array {
  const size = parts.reduce((sum, p) => sum + p.length, 0);
  const out = new Uint8Array(size);
  let offset = 0;
  for (const p of parts) {
    const view = p instanceof Int8Array ? new Uint8Array(p.buffer, p.byteOffset, p.length) : (p as Uint8Array);
    out.set(view, offset);
    offset += p.length;
  }
  return out;
}

/** The pieces of `frames` frames of samples for `workers` encoders (none shorter than `minFrames`). */
export function planChunks(left: Int16Array, right: Int16Array, workers: number, minFrames = 200): ChunkJob[] {
  const frames = Math.ceil(left.length / FRAME);
  const count = Math.max(1, Math.min(workers, Math.floor(frames / minFrames)));
  const per = Math.ceil(frames / count);
  const jobs: ChunkJob[] = [];
  for (let first = 0; first < frames; first += per) {
    const last = Math.min(frames, first + per);
    const from = Math.max(0, first - PREROLL);
    const isLast = last === frames;
    const to = isLast ? left.length : Math.min(left.length, (last + POSTROLL) * FRAME);
    jobs.push({
      left: left.subarray(from * FRAME, to),
      right: right.subarray(from * FRAME, to),
      skip: first - from,
      keep: isLast ? null : last - first,
    });
  }
  return jobs;
}
