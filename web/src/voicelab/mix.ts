import { makeBuffer, type PcmBuffer } from "./audioMath";
import { encodeStereoMp3 } from "./mp3Encoder";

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
 * Adds one source into the mix's two channels from output frame `skip` on (`toLeft`/`toRight` begin
 * there, `n` frames long), times `gain`: read at steps of `step` source frames with linear interpolation
 * between neighbouring samples, held at the last sample for the frame past it, silent after. Each
 * interpolated sample is rounded to a 32-bit float first, as a resampled buffer holds it, so adding here
 * equals resampling into a buffer and adding that; without the buffer a minute of music is one pass.
 * A mono source passes the same samples as `l` and `r`.
 */
function addResampled(l: Float32Array, r: Float32Array, toLeft: Float32Array, toRight: Float32Array, n: number, skip: number, step: number, gain: number): void {
  const last = l.length - 1;
  // Integer truncation and an exit before the last sample keep this loop on the engines' fast path.
  let j = 0;
  for (; j < n; j++) {
    const at = (j + skip) * step;
    const k = at | 0;
    if (k >= last) break;
    const f = at - k;
    const a = l[k];
    const b = r[k];
    toLeft[j] += Math.fround(a + (l[k + 1] - a) * f) * gain;
    toRight[j] += Math.fround(b + (r[k + 1] - b) * f) * gain;
  }
  for (; j < n && (j + skip) * step < last + 1; j++) {
    toLeft[j] += l[last] * gain;
    toRight[j] += r[last] * gain;
  }
}

/**
 * The buffer itself at the target rate; else `ceil(duration × rate)` frames read at steps of
 * (its rate / target rate) with linear interpolation between neighbouring samples: what the audio graph's
 * buffer source does with a buffer of another rate, here in one pass over the samples instead of a
 * rendering of an offline context (several times slower for a minute of music).
 */
export async function resampleBuffer(buffer: PcmBuffer, rate: number): Promise<PcmBuffer> {
  if (buffer.sampleRate === rate) return buffer;
  const out = makeBuffer(buffer.numberOfChannels, Math.ceil(buffer.duration * rate), rate);
  // Channels two at a time; an odd last one pairs with a scratch copy.
  for (let c = 0; c < buffer.numberOfChannels; c += 2) {
    const pair = c + 1 < buffer.numberOfChannels;
    const toRight = pair ? out.getChannelData(c + 1) : new Float32Array(out.length);
    addResampled(buffer.getChannelData(c), buffer.getChannelData(pair ? c + 1 : c), out.getChannelData(c), toRight, out.length, 0, buffer.sampleRate / rate, 1);
  }
  return out;
}

/** The two 44.1 kHz channels of the mix, as float samples (voices back to back, music at its start). */
export async function mixToChannels(input: MixInput): Promise<{ left: Float32Array; right: Float32Array; duration: number }> {
  const voiceTotal = input.voices.reduce((sum, b) => sum + b.duration, 0);
  const total = input.music ? Math.max(voiceTotal, input.musicStart + input.music.duration) : voiceTotal;
  const frames = Math.ceil(total * MIX_RATE);
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  // Adds a source from mix frame `at` on; answers its length at 44.1 kHz (a resampled buffer's: at least 1).
  const add = (buffer: PcmBuffer, at: number, gain: number) => {
    const same = buffer.sampleRate === MIX_RATE;
    const length = same ? buffer.length : Math.max(1, Math.ceil(buffer.duration * MIX_RATE));
    // Source frames that would fall before the mix's start are left out.
    const skip = Math.max(0, -at);
    const n = Math.max(0, Math.min(length, frames - at) - skip);
    const l = buffer.getChannelData(0);
    const r = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : l;
    // Views indexed like the source: several times faster than indexing with an offset.
    const toLeft = left.subarray(at + skip, at + skip + n);
    const toRight = right.subarray(at + skip, at + skip + n);
    if (!same) {
      addResampled(l, r, toLeft, toRight, n, skip, buffer.sampleRate / MIX_RATE, gain);
      return length;
    }
    const fromLeft = l.subarray(skip, skip + n);
    const fromRight = r.subarray(skip, skip + n);
    for (let i = 0; i < n; i++) {
      toLeft[i] += fromLeft[i] * gain;
      toRight[i] += fromRight[i] * gain;
    }
    return length;
  };
  let at = 0;
  for (const voice of input.voices) at += add(voice, at, input.voiceGain);
  if (input.music && input.musicGain > 0) add(input.music, Math.floor(input.musicStart * MIX_RATE), input.musicGain);
  return { left, right, duration: total };
}

const two = (n: number) => String(n).padStart(2, "0");

/** "voicelab_{YYYYMMDD}_{HHMMSS}.mp3", both from the local clock. */
export function mixFileName(now: Date): string {
  const date = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}`;
  const time = `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  return `voicelab_${date}_${time}.mp3`;
}

/**
 * The float channels as interleaved 16-bit samples (left, right, left, ...), in one pass: the values of
 * `toInt16` (clamped to -1..1, negative × 32768, others × 32767, toward zero), written out inline since
 * a call per sample with Math.trunc is several times slower here; the typed array's store truncates.
 */
export function toInterleavedInt16(left: Float32Array, right: Float32Array): Int16Array {
  const out = new Int16Array(left.length * 2);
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

/** Mixes the voice clips (and the music) into one stereo 192 kbit/s MP3. */
export async function mixAndEncodeMp3(
  input: MixInput,
  {
    now = new Date(),
    encode = encodeMp3,
  }: { now?: Date; encode?: (left: Float32Array, right: Float32Array) => Uint8Array | Promise<Uint8Array> } = {},
): Promise<MixResult> {
  const { left, right, duration } = await mixToChannels(input);
  const bytes = await encode(left, right);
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
