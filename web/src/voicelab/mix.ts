import { makeBuffer, toInt16, type PcmBuffer } from "./audioMath";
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

/** The buffer itself at the target rate; else rendered through an offline context. */
export async function resampleBuffer(buffer: PcmBuffer, rate: number): Promise<PcmBuffer> {
  if (buffer.sampleRate === rate) return buffer;
  const frames = Math.ceil(buffer.duration * rate);
  const context = new OfflineAudioContext(buffer.numberOfChannels, frames, rate);
  const source = context.createBufferSource();
  source.buffer = buffer as AudioBuffer;
  source.connect(context.destination);
  source.start();
  return context.startRendering();
}

/** The two 44.1 kHz channels of the mix, as float samples (voices back to back, music at its start). */
export async function mixToChannels(input: MixInput, resample = resampleBuffer): Promise<{ left: Float32Array; right: Float32Array; duration: number }> {
  const voiceTotal = input.voices.reduce((sum, b) => sum + b.duration, 0);
  const total = input.music ? Math.max(voiceTotal, input.musicStart + input.music.duration) : voiceTotal;
  const frames = Math.ceil(total * MIX_RATE);
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  const add = (buffer: PcmBuffer, at: number, gain: number) => {
    const l = buffer.getChannelData(0);
    const r = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : l;
    const n = Math.min(buffer.length, frames - at);
    for (let i = 0; i < n; i++) {
      left[at + i] += l[i] * gain;
      right[at + i] += r[i] * gain;
    }
  };
  // Offline renders run off this thread: start them all, then add in order.
  const withMusic = input.music && input.musicGain > 0 ? input.music : null;
  const [music, ...voices] = await Promise.all([withMusic ? resample(withMusic, MIX_RATE) : null, ...input.voices.map((v) => resample(v, MIX_RATE))]);
  let at = 0;
  for (const resampled of voices) {
    add(resampled, at, input.voiceGain);
    at += resampled.length;
  }
  if (music) add(music, Math.floor(input.musicStart * MIX_RATE), input.musicGain);
  return { left, right, duration: total };
}

const two = (n: number) => String(n).padStart(2, "0");

/** "voicelab_{YYYYMMDD}_{HHMMSS}.mp3", both from the local clock. */
export function mixFileName(now: Date): string {
  const date = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}`;
  const time = `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  return `voicelab_${date}_${time}.mp3`;
}

/** The float channels as interleaved 16-bit samples (left, right, left, ...), in one pass. */
export function toInterleavedInt16(left: Float32Array, right: Float32Array): Int16Array {
  const out = new Int16Array(left.length * 2);
  for (let i = 0; i < left.length; i++) {
    out[2 * i] = toInt16(left[i]);
    out[2 * i + 1] = toInt16(right[i]);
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
    resample = resampleBuffer,
    encode = encodeMp3,
  }: { now?: Date; resample?: typeof resampleBuffer; encode?: (left: Float32Array, right: Float32Array) => Uint8Array | Promise<Uint8Array> } = {},
): Promise<MixResult> {
  const { left, right, duration } = await mixToChannels(input, resample);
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
