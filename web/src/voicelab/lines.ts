import type { LineAudioResult } from "../data";
import { errorText } from "../platform";

export type ProxyAlignment = NonNullable<LineAudioResult["alignment"]>;

export interface WaveformData {
  peaks: number[];
  duration: number;
}

export interface VoiceLabLine {
  id: string;
  index: number;
  text: string;
  audioPath: string | null;
  isGenerating: boolean;
  isPlaying: boolean;
  error: string | null;
  duration?: number;
  waveform?: WaveformData;
  alignment?: ProxyAlignment | null;
  trimStart?: number;
  trimEnd?: number;
  originalDuration?: number;
  /** Waiting in the current run for its new take (it keeps its old one meanwhile). */
  queued?: boolean;
}

/** One element of the stored `lines_json` array; waveform and alignment are JSON texts. */
export interface SavedVoiceLabLine {
  id: string;
  text: string;
  audio_path: string | null;
  duration?: number;
  waveform: string | null;
  alignment: string | null;
}

export const SPLIT_PREFIX = "split_";

/** Sentences end at ".", "!" or "?" followed by whitespace; every run of newlines breaks too. */
export function splitScriptIntoLines(script: string): string[] {
  return script
    .split(/(?<=[.!?])\s+|\n+/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

export function newLine(text: string, position: number, now = Date.now()): VoiceLabLine {
  return { id: `line_${now}_${position}`, index: position, text, audioPath: null, isGenerating: false, isPlaying: false, error: null };
}

export function renumber(lines: VoiceLabLine[]): VoiceLabLine[] {
  return lines.map((line, index) => (line.index === index ? line : { ...line, index }));
}

export function moveItem<T>(list: T[], from: number, to: number): T[] {
  const next = list.slice();
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item);
  return next;
}

/**
 * Whether a line counts as voiced: it has its audio and no error, or it kept its take when voicing it
 * again failed (its row shows the error; the kept clip still plays). The ready count, the vault's
 * "Audio Ready" (and with it the MP3) and the voice track all go by this one rule.
 */
export const isVoiced = (line: VoiceLabLine, clips: ReadonlyMap<string, unknown>) =>
  line.audioPath !== null && (line.error === null || clips.has(line.id));

/** How many lines are voiced, and whether every line is (at least one). */
export function readiness(lines: readonly VoiceLabLine[], clips: ReadonlyMap<string, unknown>): { voiced: number; total: number; ready: boolean } {
  const voiced = lines.filter((line) => isVoiced(line, clips)).length;
  return { voiced, total: lines.length, ready: voiced === lines.length && voiced >= 1 };
}

/**
 * How far a run has come, read off the lines themselves (as the ready count is): a line of the run is
 * finished once it has its file or its error, is no longer being voiced and no longer waits for its
 * new take (a line voiced again keeps its old file until then).
 */
export function runProgress(lines: readonly VoiceLabLine[], runLineIds: readonly string[]): { finished: number; total: number } {
  const inRun = new Set(runLineIds);
  const finished = lines.filter((l) => inRun.has(l.id) && !l.isGenerating && !l.queued && (l.audioPath !== null || l.error !== null)).length;
  return { finished, total: runLineIds.length };
}

/** A split half's audio lives only in memory: its path names no file of its own. */
export const isMemoryOnly = (line: VoiceLabLine) => line.audioPath?.startsWith(SPLIT_PREFIX) ?? false;

function fileNumber(path: string | null, sessionId: string): number | null {
  if (!path) return null;
  const bare = path.startsWith(SPLIT_PREFIX) ? path.slice(SPLIT_PREFIX.length) : path;
  const name = bare.slice(Math.max(bare.lastIndexOf("/"), bare.lastIndexOf("\\")) + 1);
  const match = /^(.*)_(\d+)\.mp3$/.exec(name);
  return match && match[1] === sessionId ? Number(match[2]) : null;
}

/**
 * The file numbers the lines at `positions` are voiced into, in that order: each line's position unless
 * another line's audio still lives in that file or an earlier line of the same run was given it, else
 * the smallest number neither names. A new take replaces its file only once it is written, so no
 * line's audio is lost before its own new take is there.
 */
export function runFileIndexes(lines: VoiceLabLine[], positions: number[], sessionId: string): number[] {
  const named = lines.map((line) => fileNumber(line.audioPath, sessionId));
  const namedCount = new Map<number, number>();
  for (const n of named) if (n !== null) namedCount.set(n, (namedCount.get(n) ?? 0) + 1);
  const given = new Set<number>();
  return positions.map((position) => {
    const own = named[position];
    const taken = (n: number) => given.has(n) || (namedCount.get(n) ?? 0) - (own === n ? 1 : 0) > 0;
    let n = position;
    if (taken(n)) for (n = 0; taken(n); n++);
    given.add(n);
    return n;
  });
}

/** The file number a single-line regeneration asks for (see runFileIndexes). */
export const regenerationFileIndex = (lines: VoiceLabLine[], position: number, sessionId: string): number =>
  runFileIndexes(lines, [position], sessionId)[0];

export function toSavedLine(line: VoiceLabLine): SavedVoiceLabLine {
  return {
    id: line.id,
    text: line.text,
    audio_path: line.audioPath,
    duration: line.duration,
    waveform: line.waveform ? JSON.stringify(line.waveform) : null,
    alignment: line.alignment ? JSON.stringify(line.alignment) : null,
  };
}

/** A waveform that does not parse drops the alignment too; a bad alignment alone drops only itself. */
export function fromSavedLine(saved: Partial<SavedVoiceLabLine>, position: number): VoiceLabLine {
  let waveform: WaveformData | undefined;
  let alignment: ProxyAlignment | null = null;
  let waveformOk = true;
  if (saved.waveform) {
    try {
      waveform = JSON.parse(saved.waveform) as WaveformData;
    } catch {
      waveformOk = false;
    }
  }
  if (waveformOk && saved.alignment) {
    try {
      alignment = JSON.parse(saved.alignment) as ProxyAlignment;
    } catch {
      alignment = null;
    }
  }
  return {
    id: saved.id || `line_restored_${position}`,
    index: position,
    text: saved.text ?? "",
    audioPath: saved.audio_path ?? null,
    isGenerating: false,
    isPlaying: false,
    error: null,
    duration: saved.duration,
    waveform,
    alignment,
  };
}

export const NOT_FOUND_MESSAGE = "Voice not found (404). Try selecting a default voice from Voice Settings.";

/** The text shown under a line whose generation failed; the second value says to fall back to the first built-in voice. */
export function lineFailureMessage(err: unknown): { message: string; voiceNotFound: boolean } {
  const raw =
    errorText(err, "Generation failed");
  return raw.includes("404") ? { message: NOT_FOUND_MESSAGE, voiceNotFound: true } : { message: raw, voiceNotFound: false };
}

/** Runs `work` over the items in order with at most `limit` in flight; no new item starts once cancelled. */
export async function runLimited<T>(
  items: T[],
  limit: number,
  work: (item: T) => Promise<void>,
  isCancelled: () => boolean = () => false,
): Promise<void> {
  const inFlight = new Set<Promise<void>>();
  for (const item of items) {
    if (isCancelled()) break;
    if (inFlight.size >= limit) await Promise.race(inFlight);
    if (isCancelled()) break;
    const p: Promise<void> = work(item)
      .catch(() => undefined)
      .finally(() => inFlight.delete(p));
    inFlight.add(p);
  }
  await Promise.all(inFlight);
}

/** Shared-library voices go through the task service, which takes fewer calls at once. */
export const queueLimit = (publicOwnerId: string | null | undefined) => (publicOwnerId ? 5 : 8);
