import type { ProxyAlignment, WaveformData } from "./lines";

/** The part of an AudioBuffer the editing math needs; tests pass plain objects. */
export interface PcmBuffer {
  readonly sampleRate: number;
  readonly length: number;
  readonly numberOfChannels: number;
  readonly duration: number;
  getChannelData(channel: number): Float32Array;
}

class PlainBuffer implements PcmBuffer {
  private readonly channels: Float32Array[];
  constructor(
    readonly numberOfChannels: number,
    readonly length: number,
    readonly sampleRate: number,
  ) {
    this.channels = Array.from({ length: numberOfChannels }, () => new Float32Array(length));
  }
  get duration() {
    return this.length / this.sampleRate;
  }
  getChannelData(channel: number) {
    return this.channels[channel];
  }
}

/** A new buffer of silence: a real AudioBuffer where the web view has one. */
export function makeBuffer(numberOfChannels: number, length: number, sampleRate: number): PcmBuffer {
  const safeLength = Math.max(1, length);
  if (typeof AudioBuffer !== "undefined") return new AudioBuffer({ numberOfChannels, length: safeLength, sampleRate });
  return new PlainBuffer(numberOfChannels, safeLength, sampleRate);
}

/** Frames [from, to) of every channel as a new buffer. */
export function sliceBuffer(source: PcmBuffer, from: number, to: number): PcmBuffer {
  const start = Math.max(0, Math.min(source.length, from));
  const end = Math.max(start, Math.min(source.length, to));
  const out = makeBuffer(source.numberOfChannels, end - start, source.sampleRate);
  for (let c = 0; c < source.numberOfChannels; c++) out.getChannelData(c).set(source.getChannelData(c).subarray(start, end));
  return out;
}

// Timeline constants.
export const DEFAULT_ZOOM = 80;
export const MIN_ZOOM = 5;
export const MAX_ZOOM = 500;
export const WHEEL_ZOOM_FACTOR = 0.002;
export const TRACK_HEIGHT = 56;
export const HEADER_WIDTH = 140;
export const RULER_HEIGHT = 24;
export const DRAG_THRESHOLD = 5;
export const EDGE_SCROLL_MARGIN = 50;
export const MIN_CLIP_SECONDS = 0.01;
export const UNDO_LIMIT = 50;

export type TrimMode = "tight" | "natural" | "relaxed";
export const TRIM_THRESHOLDS: Record<TrimMode, number> = { tight: 0.03, natural: 0.02, relaxed: 0.01 };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function wheelZoom(zoom: number, delta: number): number {
  return clamp(zoom * (1 - delta * WHEEL_ZOOM_FACTOR), MIN_ZOOM, MAX_ZOOM);
}

export const sliderPercentToDb = (percent: number) => (percent / 100) * 40 - 40;
export const dbToSliderPercent = (db: number) => Math.round(((db + 40) / 40) * 100);
export const dbToGain = (db: number) => (db <= -40 ? 0 : Math.pow(10, db / 20));

/** A slider's value from the pointer's fraction of the track: stepped, then to three decimals, clamped. */
export function sliderValue(fraction: number, min: number, max: number, step: number): number {
  const raw = min + clamp(fraction, 0, 1) * (max - min);
  const stepped = Math.round(raw / step) * step;
  return clamp(Math.round(stepped * 1000) / 1000, min, max);
}

export function waveformPeakCount(duration: number): number {
  return clamp(Math.ceil(duration * 50), 50, 1500);
}

export function flatWaveform(count: number, duration: number): WaveformData {
  return { peaks: new Array(count).fill(0.3), duration };
}

/** Normalised, smoothed RMS peaks of channel 0. */
export function peaksFromSamples(samples: Float32Array, count: number): number[] {
  const bucket = Math.floor(samples.length / count);
  const v: number[] = [];
  for (let i = 0; i < count; i++) {
    let sum = 0;
    for (let j = i * bucket; j < (i + 1) * bucket; j++) sum += samples[j] * samples[j];
    const rms = bucket > 0 ? Math.sqrt(sum / bucket) : 0;
    v.push(Math.min(1, 3 * rms));
  }
  const s = v.map((x, i) => 0.2 * (i > 0 ? v[i - 1] : x) + 0.6 * x + 0.2 * (i < count - 1 ? v[i + 1] : x));
  const m = Math.max(...s, 0.1);
  return s.map((x) => Math.max(0.08, (x / m) * 0.9 + 0.1));
}

/**
 * Peaks of decoded audio. Each clip is decoded once, when it arrives; its peaks come from that
 * buffer rather than from decoding the file a second time.
 */
export function computeWaveformPeaks(buffer: PcmBuffer, count = 100): WaveformData {
  try {
    return { peaks: peaksFromSamples(buffer.getChannelData(0), count), duration: buffer.duration };
  } catch (err) {
    console.error("[VoiceLab] Waveform computation failed:", err);
    return flatWaveform(count, 1);
  }
}

/** Largest absolute sample of channel 0 per bucket, not normalised (music splits and trims). */
export function maxAbsPeaks(buffer: PcmBuffer, count: number): number[] {
  const data = buffer.getChannelData(0);
  const bucket = Math.floor(buffer.length / count);
  const peaks: number[] = [];
  for (let i = 0; i < count; i++) {
    let max = 0;
    for (let j = i * bucket; j < (i + 1) * bucket; j++) max = Math.max(max, Math.abs(data[j]));
    peaks.push(max);
  }
  return peaks;
}

/** 16-bit PCM WAV: a 44-byte RIFF header, then the channels interleaved. */
export function audioBufferToWav(buffer: PcmBuffer): ArrayBuffer {
  const channels = buffer.numberOfChannels;
  const dataBytes = buffer.length * channels * 2;
  const out = new ArrayBuffer(44 + dataBytes);
  const view = new DataView(out);
  const text = (offset: number, s: string) => {
    for (let i = 0; i < s.length; i++) view.setUint8(offset + i, s.charCodeAt(i));
  };
  text(0, "RIFF");
  view.setUint32(4, 36 + dataBytes, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, buffer.sampleRate, true);
  view.setUint32(28, buffer.sampleRate * channels * 2, true);
  view.setUint16(32, channels * 2, true);
  view.setUint16(34, 16, true);
  text(36, "data");
  view.setUint32(40, dataBytes, true);
  const data = Array.from({ length: channels }, (_, c) => buffer.getChannelData(c));
  let offset = 44;
  for (let i = 0; i < buffer.length; i++) {
    for (let c = 0; c < channels; c++) {
      view.setInt16(offset, toInt16(data[c][i]), true);
      offset += 2;
    }
  }
  return out;
}

export function toInt16(sample: number): number {
  const s = clamp(sample, -1, 1);
  return Math.trunc(s < 0 ? s * 32768 : s * 32767);
}

/** Waveform of a decoded or edited buffer, with as many peaks as its duration calls for. */
export const waveformOfBuffer = (buffer: PcmBuffer): WaveformData =>
  computeWaveformPeaks(buffer, waveformPeakCount(buffer.duration));

/**
 * The frames to keep when trimming silence, or null when the clip would not get more than
 * 0.05 s shorter. 0.03 s of margin stays on either side of the first and last loud sample.
 */
export function silenceTrimRange(buffer: PcmBuffer, threshold: number): { start: number; end: number } | null {
  const data = buffer.getChannelData(0);
  const margin = Math.floor(0.03 * buffer.sampleRate);
  let first = -1;
  let last = -1;
  for (let i = 0; i < data.length; i++) {
    if (Math.abs(data[i]) > threshold) {
      if (first < 0) first = i;
      last = i;
    }
  }
  const start = first < 0 ? 0 : Math.max(0, first - margin);
  const end = first < 0 ? buffer.length : Math.min(buffer.length, last + margin);
  if (end <= start) return null;
  if (buffer.length - (end - start) <= 0.05 * buffer.sampleRate) return null;
  return { start, end };
}

function rms(data: Float32Array, from: number, to: number): number {
  if (to <= from) return 0;
  let sum = 0;
  for (let i = from; i < to; i++) sum += data[i] * data[i];
  return Math.sqrt(sum / (to - from));
}

/** A split point in silence that only silence follows: the clip is cut there instead of split. */
export function isSilentCut(buffer: PcmBuffer, at: number, threshold: number): boolean {
  const data = buffer.getChannelData(0);
  const h = Math.floor(Math.floor(buffer.sampleRate * 0.05) / 2);
  if (rms(data, Math.max(0, at - h), Math.min(buffer.length, at + h)) >= threshold) return false;
  return rms(data, at, buffer.length) < threshold;
}

/** The texts and alignments of the two halves of a clip split `offset` seconds in. */
export function splitLineText(
  text: string,
  alignment: ProxyAlignment | null | undefined,
  offset: number,
): { first: string; second: string; firstAlignment: ProxyAlignment | null; secondAlignment: ProxyAlignment | null } {
  const chars = alignment?.characters ?? [];
  let m = 0;
  if (alignment) {
    while (m < chars.length && alignment.character_end_times_seconds[m] <= offset) m++;
  }
  let first = text;
  let second = "";
  if (chars.length > 0) {
    let g = m;
    while (g > 0 && chars[g - 1] !== " ") g--;
    if (g === 0 || g === m) {
      g = m;
      while (g < chars.length && chars[g] !== " ") g++;
    }
    if (g > 0 && g < chars.length) {
      first = chars.slice(0, g).join("").trim();
      second = chars.slice(g).join("").trim();
    }
  }
  let firstAlignment: ProxyAlignment | null = null;
  let secondAlignment: ProxyAlignment | null = null;
  if (alignment && m > 0 && m < chars.length) {
    firstAlignment = {
      characters: chars.slice(0, m),
      character_start_times_seconds: alignment.character_start_times_seconds.slice(0, m),
      character_end_times_seconds: alignment.character_end_times_seconds.slice(0, m),
    };
    secondAlignment = {
      characters: chars.slice(m),
      character_start_times_seconds: alignment.character_start_times_seconds.slice(m).map((t) => t - offset),
      character_end_times_seconds: alignment.character_end_times_seconds.slice(m).map((t) => t - offset),
    };
  }
  return { first, second, firstAlignment, secondAlignment };
}

/**
 * Where a clip dragged to start at `draggedStart` lands: the position of the first other clip whose
 * midpoint lies after it (or the end), as the clip's new position; null when nothing moves.
 */
export function moveClipTarget(durations: number[], position: number, draggedStart: number): number | null {
  let accumulated = 0;
  let target = durations.length;
  for (let i = 0; i < durations.length; i++) {
    if (i === position) continue;
    const d = durations[i] || 0;
    if (accumulated + d / 2 > draggedStart) {
      target = i;
      break;
    }
    accumulated += d;
  }
  if (target === position || target === position + 1) return null;
  return target > position ? target - 1 : target;
}

/** An edge trim's value, clamped so that at least 0.01 s of the untrimmed audio remains. */
export function clampEdgeTrim(value: number, untrimmed: number, otherEdge: number): number {
  return clamp(value, 0, untrimmed - otherEdge - MIN_CLIP_SECONDS);
}

/** What is left after both trims is 0.01 s or less: the clip goes. */
export const trimmedAway = (untrimmed: number, trimStart: number, trimEnd: number) =>
  untrimmed - trimStart - trimEnd <= MIN_CLIP_SECONDS + 1e-9;

/** Minutes, a colon and two-digit seconds. */
export function formatTime(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** Ruler ticks every 10 s beyond a minute, else every 5 s, from 0 to the total. */
export function rulerTicks(total: number): number[] {
  const step = total > 60 ? 10 : 5;
  const ticks: number[] = [];
  for (let t = 0; t <= total; t += step) ticks.push(t);
  return ticks;
}

/** Bars drawn for a clip: at most one per 3 px, each the mean of its peaks. */
export function waveformBars(peaks: number[], width: number): number[] {
  const n = peaks.length;
  const bars = Math.min(n, Math.max(10, Math.floor(width / 3)));
  const out: number[] = [];
  for (let j = 0; j < bars; j++) {
    const from = Math.floor((j * n) / bars);
    const to = Math.floor(((j + 1) * n) / bars);
    let sum = 0;
    for (let k = from; k < to; k++) sum += peaks[k];
    out.push(to > from ? sum / (to - from) : 0);
  }
  return out;
}
