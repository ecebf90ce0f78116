import { makeBuffer, type PcmBuffer } from "./audioMath";
import { encodeMp3Append, encodeMp3Cancel, encodeMp3Finish, encodeMp3Start } from "../data/commands";
import { encodeStereoMp3 } from "./mp3Encoder";
import { addResampled } from "./resample";
import { resampleInWorkers, sharedOut } from "./resampleWorkers";

export const MIX_RATE = 44100;
export const MIX_KBPS = 192;

export interface MixInput {
  voices: PcmBuffer[];
  voiceGain: number;
  music: PcmBuffer | null;
  musicGain: number;
  musicStart: number;
}

export interface MixResult {
  blob: Blob;
  bytes: Uint8Array;
  duration: number;
  sampleRate: number;
  bitRate: number;
  size: number;
  fileName: string;
}

/**
 * The buffer itself at the target rate; else `ceil(duration × rate)` frames, band-limited (see
 * addResampled): not a rendering through an offline context, whose buffer source interpolates linearly
 * between samples and so folds high content back into the audible band. The page's workers share a long
 * buffer out between them; without workers it goes piece by piece, letting the page's other work in
 * between. Either way the result is the same, bit for bit.
 */
export async function resampleBuffer(buffer: PcmBuffer, rate: number): Promise<PcmBuffer> {
  if (buffer.sampleRate === rate) return buffer;
  const length = Math.ceil(buffer.duration * rate);
  let made: PcmBuffer | null = null;
  let spare: Float32Array | null = null;
  const out = () => (made ??= makeBuffer(buffer.numberOfChannels, length, rate));
  // Channels two at a time; an odd last one pairs with a scratch copy.
  const outputs = (c: number): [Float32Array, Float32Array] => [
    out().getChannelData(c),
    c + 1 < buffer.numberOfChannels ? out().getChannelData(c + 1) : (spare ??= new Float32Array(out().length)),
  ];
  const sources = (c: number) => [buffer.getChannelData(c), buffer.getChannelData(Math.min(c + 1, buffer.numberOfChannels - 1))] as const;
  const firsts: number[] = [];
  for (let c = 0; c < buffer.numberOfChannels; c += 2) firsts.push(c);
  const shared = await Promise.all(firsts.map((c) => resampleInWorkers(...sources(c), length, buffer.sampleRate, rate, () => outputs(c))));
  for (let i = 0; i < firsts.length; i++) {
    if (shared[i]) continue;
    const [l, r] = sources(firsts[i]);
    const [left, right] = outputs(firsts[i]);
    // A conversion the workers left part-way starts again from silence.
    left.fill(0);
    right.fill(0);
    for (let from = 0; from < left.length; from += PIECE_FRAMES) {
      if (from > 0) await nextTask();
      const n = Math.min(PIECE_FRAMES, left.length - from);
      addResampled(l, r, left.subarray(from, from + n), right.subarray(from, from + n), n, from, buffer.sampleRate, rate, 1);
    }
  }
  return out();
}

/** Where each source of a mix starts and how long it lasts at 44.1 kHz (a resampled buffer's length: at least 1). */
interface Placed {
  buffer: PcmBuffer;
  at: number;
  length: number;
  gain: number;
}

/** The mix's length and its sources in the order they are added (voices back to back, music at its start). */
function placeSources(input: MixInput): { frames: number; duration: number; sources: Placed[] } {
  const voiceTotal = input.voices.reduce((sum, b) => sum + b.duration, 0);
  const total = input.music ? Math.max(voiceTotal, input.musicStart + input.music.duration) : voiceTotal;
  const lengthOf = (b: PcmBuffer) => (b.sampleRate === MIX_RATE ? b.length : Math.max(1, Math.ceil(b.duration * MIX_RATE)));
  const sources: Placed[] = [];
  let at = 0;
  for (const voice of input.voices) {
    const length = lengthOf(voice);
    sources.push({ buffer: voice, at, length, gain: input.voiceGain });
    at += length;
  }
  if (input.music && input.musicGain > 0) {
    sources.push({ buffer: input.music, at: Math.floor(input.musicStart * MIX_RATE), length: lengthOf(input.music), gain: input.musicGain });
  }
  return { frames: Math.ceil(total * MIX_RATE), duration: total, sources };
}

/**
 * The sources off the mix's rate that the workers can share out, converted by them first, all at once
 * (a clip used twice once); the mix then adds them like the others. The mix is the same, bit for bit:
 * a converted sample is the one `mixRange` would have added, times the same gain.
 */
async function convertForMix(sources: Placed[]): Promise<Placed[]> {
  const converted = new Map<PcmBuffer, Promise<PcmBuffer>>();
  return Promise.all(
    sources.map(async (source) => {
      const { buffer, length } = source;
      if (buffer.sampleRate === MIX_RATE || !sharedOut(length)) return source;
      if (!converted.has(buffer)) converted.set(buffer, resampleBuffer(buffer, MIX_RATE));
      return { ...source, buffer: await converted.get(buffer)! };
    }),
  );
}

/**
 * Mix frames [from, from + left.length) into `left` and `right` (zeros; the mix has `frames` in all).
 * Each sample is the sum of the same products in the same order whatever the range, so the mix made
 * range by range is the mix made at once, bit for bit.
 */
function mixRange(sources: Placed[], frames: number, from: number, left: Float32Array, right: Float32Array): void {
  const to = Math.min(frames, from + left.length);
  for (const { buffer, at, length, gain } of sources) {
    // Source frames outside the range (or before the mix's start) are left out.
    const first = Math.max(at, from, 0);
    const n = Math.min(at + length, to) - first;
    if (n <= 0) continue;
    const skip = first - at;
    const l = buffer.getChannelData(0);
    const r = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : l;
    // Views indexed like the source: several times faster than indexing with an offset.
    const toLeft = left.subarray(first - from, first - from + n);
    const toRight = right.subarray(first - from, first - from + n);
    if (buffer.sampleRate !== MIX_RATE) {
      addResampled(l, r, toLeft, toRight, n, skip, buffer.sampleRate, MIX_RATE, gain);
      continue;
    }
    const fromLeft = l.subarray(skip, skip + n);
    const fromRight = r.subarray(skip, skip + n);
    for (let i = 0; i < n; i++) {
      toLeft[i] += fromLeft[i] * gain;
      toRight[i] += fromRight[i] * gain;
    }
  }
}

/** The two 44.1 kHz channels of the mix, as float samples (voices back to back, music at its start). */
export async function mixToChannels(input: MixInput): Promise<{ left: Float32Array; right: Float32Array; duration: number }> {
  const { frames, duration, sources } = placeSources(input);
  const converted = await convertForMix(sources);
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  mixRange(converted, frames, 0, left, right);
  return { left, right, duration };
}

const two = (n: number) => String(n).padStart(2, "0");

/** "voicelab_{YYYYMMDD}_{HHMMSS}.mp3", both from the local clock. */
export function mixFileName(now: Date): string {
  const date = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}`;
  const time = `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  return `voicelab_${date}_${time}.mp3`;
}

/**
 * The float channels as interleaved 16-bit samples (left, right, left, ...), in one pass (into `out` when
 * given: a fresh buffer per piece costs several times the conversion itself): the values of
 * `toInt16` (clamped to -1..1, negative × 32768, others × 32767, toward zero), written out inline since
 * a call per sample with Math.trunc is several times slower here; the typed array's store truncates.
 */
export function toInterleavedInt16(left: Float32Array, right: Float32Array, out = new Int16Array(left.length * 2)): Int16Array {
  for (let i = 0, j = 0; i < left.length; i++, j += 2) {
    let l = left[i];
    let r = right[i];
    l = l < -1 ? -1 : l > 1 ? 1 : l;
    r = r < -1 ? -1 : r > 1 ? 1 : r;
    out[j] = l < 0 ? l * 32768 : l * 32767;
    out[j + 1] = r < 0 ? r * 32768 : r * 32767;
  }
  return out;
}

/** The mix as MPEG-1 Layer III at 192 kbit/s, plain stereo. */
export function encodeMp3(left: Float32Array, right: Float32Array): Promise<Uint8Array> {
  return encodeStereoMp3(toInterleavedInt16(left, right));
}

/**
 * A piece of a long mix as it goes to the encoder: 192 MP3 frames of 1,152 samples (about 5 s); each
 * call costs the page some time of its own, and the native side cuts its own segments.
 */
const PIECE_FRAMES = 192 * 1152;

/**
 * Lets queued work (a call's request) go out before the next piece is mixed (in the window a third
 * faster than mixing every piece first); a timer could wait 4 ms.
 */
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

const bytesOf = (pcm: Int16Array) => new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength);

/**
 * A long mix mixed piece by piece, each piece sent to the encoder as soon as it is mixed: the native
 * side encodes the pieces in hand while later ones are mixed and carried, so the file is ready soon
 * after the last piece. The pieces' samples are those of the whole mix at once.
 */
async function mixAndEncodeInPieces(sources: Placed[], frames: number): Promise<Uint8Array> {
  const { session } = await encodeMp3Start();
  const sent: Promise<unknown>[] = [];
  const left = new Float32Array(PIECE_FRAMES);
  const right = new Float32Array(PIECE_FRAMES);
  // A call's body is a copy of its bytes, taken when the call is made: one buffer serves every piece.
  const samples = new Int16Array(2 * PIECE_FRAMES);
  const piece = (from: number, n: number) => {
    const l = left.subarray(0, n).fill(0);
    const r = right.subarray(0, n).fill(0);
    mixRange(sources, frames, from, l, r);
    return bytesOf(toInterleavedInt16(l, r, samples.subarray(0, 2 * n)));
  };
  try {
    let from = 0;
    for (; frames - from > PIECE_FRAMES; from += PIECE_FRAMES) {
      const call = encodeMp3Append(session, from, piece(from, PIECE_FRAMES));
      // Its error is taken below, once every piece is out.
      call.catch(() => {});
      sent.push(call);
      await nextTask();
    }
    const last = piece(from, frames - from);
    await Promise.all(sent);
    return await encodeMp3Finish(session, from, last);
  } catch (err) {
    await Promise.allSettled(sent);
    // Already ended when its finish got that far.
    await encodeMp3Cancel(session).catch(() => {});
    throw err;
  }
}

/** Mixes the voice clips (and the music) into one stereo 192 kbit/s MP3. */
export async function mixAndEncodeMp3(
  input: MixInput,
  {
    now = new Date(),
    encode,
  }: { now?: Date; encode?: (left: Float32Array, right: Float32Array) => Uint8Array | Promise<Uint8Array> } = {},
): Promise<MixResult> {
  const { frames, duration, sources } = placeSources(input);
  let bytes: Uint8Array;
  if (!encode && frames > PIECE_FRAMES) {
    bytes = await mixAndEncodeInPieces(await convertForMix(sources), frames);
  } else {
    const { left, right } = await mixToChannels(input);
    bytes = await (encode ?? encodeMp3)(left, right);
  }
  if (bytes.length < 1000) throw new Error(`MP3 encoding failed: output too small (${bytes.length} bytes)`);
  return {
    blob: new Blob([bytes as BlobPart], { type: "audio/mpeg" }),
    bytes,
    duration,
    sampleRate: MIX_RATE,
    bitRate: MIX_KBPS,
    size: bytes.length,
    fileName: mixFileName(now),
  };
}

/** A buffer of the given length at 44.1 kHz, for callers that build audio in memory. */
export const silentBuffer = (seconds: number, channels = 2) => makeBuffer(channels, Math.round(seconds * MIX_RATE), MIX_RATE);
