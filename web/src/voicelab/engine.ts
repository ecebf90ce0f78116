import {
  clearSessionAudio,
  clearVoiceLabSession,
  generateLineAudio,
  getVoiceLabEverUsed,
  getVoiceLabSession,
  LINE_FILES_BYTES_PER_READ,
  playAudioFile,
  readLineAudioFiles,
  warmLineFilesReader,
  saveVoiceLabSession,
  setVoiceLabEverUsed,
  stopAudio,
} from "../data";
import { fs } from "../platform/plugins/fs";
import type { VoiceLabProgressValue, VoiceLabSessionCopy } from "../shell/progress/VoiceLabProgressProvider";
import { flatWaveform, waveformOfBuffer, type PcmBuffer } from "./audioMath";
import {
  fromSavedLine,
  isMemoryOnly,
  lineFailureMessage,
  moveItem,
  newLine,
  queueLimit,
  regenerationFileIndex,
  renumber,
  runFileIndexes,
  runLimited,
  splitScriptIntoLines,
  toSavedLine,
  type SavedVoiceLabLine,
  type VoiceLabLine,
  type WaveformData,
} from "./lines";
import { closeAudio, decodeAudio, ensureAudioContext, pausePlayback, warmAudioContext } from "./player";
import {
  getState,
  newSessionId,
  patchLine,
  setBuffers,
  setState,
  type LastSession,
  type TimelineSnapshot,
} from "./store";
import { loadMusicFromPath } from "./music";
import { effectiveOwnerId, FALLBACK_SELECTION, storeSelection, type VoiceSelection } from "./voices";
import { errorText } from "../platform";

const log = (...args: unknown[]) => console.error("[VoiceLab]", ...args);

/** What the page lends the engine: the signed-in token and the application-wide progress provider. */
interface Bindings {
  authToken: () => string | null;
  progress: VoiceLabProgressValue | null;
  pageOpen: boolean;
}

const bindings: Bindings = { authToken: () => null, progress: null, pageOpen: false };

export function bindPage(authToken: () => string | null, progress: VoiceLabProgressValue) {
  bindings.authToken = authToken;
  bindings.progress = progress;
}

export function setPageOpen(open: boolean) {
  bindings.pageOpen = open;
}

const provider = () => bindings.progress;

/** Every selection change goes through here, so the owner id follows the voice id and is stored. */
export function selectVoice(selection: VoiceSelection) {
  const next: VoiceSelection = {
    voice_id: selection.voice_id,
    name: selection.name || selection.voice_id,
    ...(selection.public_owner_id ? { public_owner_id: selection.public_owner_id } : {}),
  };
  storeSelection(next);
  setState({ selection: next });
}

// Runs: a new script (or a new run) makes older runs' late answers harmless.
let runId = 0;
let cancelled = false;

function sessionCopy(lines: VoiceLabLine[]): VoiceLabSessionCopy {
  const s = getState();
  return {
    sessionId: s.sessionId,
    // A line voiced again keeps its old take until the new one is written.
    lines: lines.map((l) => ({ id: l.id, index: l.index, text: l.text, audioPath: l.audioPath, duration: l.duration, waveform: l.waveform, error: l.error })),
    voiceVolume: s.voiceVolume,
    musicFilePath: s.musicFilePath,
    musicVolumeDb: s.musicVolumeDb,
    musicStartTime: s.musicStartTime,
  };
}

// Saves go out one after another: each writes the whole list as it stood when asked, so a slower
// earlier save landing after a later one would put back a line's missing audio.
let savesInOrder: Promise<void> = Promise.resolve();

export function saveSessionLines(lines = getState().lines, sessionId = getState().sessionId): Promise<void> {
  const s = getState();
  const save = savesInOrder.then(() => writeSessionLines(lines, sessionId, s));
  savesInOrder = save;
  return save;
}

/**
 * Whether the stored session is another session that has audio: it stays for "Continue Last Session"
 * until a session with audio of its own takes its place.
 */
async function storedSessionKept(sessionId: string): Promise<boolean> {
  const stored = await getVoiceLabSession<Partial<SavedVoiceLabLine> | null>();
  return !!stored && stored.session_id !== sessionId && anyVoiced(stored.lines);
}

const anyVoiced = (lines: readonly (Partial<SavedVoiceLabLine> | null)[]) => lines.some((line) => !!line?.audio_path);

async function writeSessionLines(lines: VoiceLabLine[], sessionId: string, s: ReturnType<typeof getState>) {
  try {
    // A run that voiced nothing (the voice service down) does not put its lines over a voiced session.
    if (!lines.some((line) => line.audioPath) && (await storedSessionKept(sessionId))) return;
    await saveVoiceLabSession(
      sessionId,
      lines.map(toSavedLine),
      s.voiceVolume,
      s.musicFilePath,
      s.musicVolumeDb,
      s.musicStartTime,
    );
  } catch (err) {
    log("Session save failed:", err);
  }
}

/** Deletes the stored session, after the saves asked before, unless it is a voiced one kept from before. */
function forgetStoredSession(sessionId: string) {
  savesInOrder = savesInOrder.then(async () => {
    try {
      if (!(await storedSessionKept(sessionId))) await clearVoiceLabSession();
    } catch (err) {
      log("Clearing the stored session failed:", err);
    }
  });
}

/** Reads and decodes a line's file; missing bytes or no audio give a flat 2-second clip. */
export async function loadLineAudio(path: string, lineId: string): Promise<{ duration: number; waveform: WaveformData }> {
  try {
    const bytes = await fs.readFile(path, { maxBytes: LINE_FILES_BYTES_PER_READ });
    if (!bytes || bytes.length === 0) {
      log(`Line file is empty: ${path}`);
      return { duration: 2, waveform: flatWaveform(30, 2) };
    }
    if (!ensureAudioContext()) return { duration: 2, waveform: flatWaveform(30, 2) };
    const buffer = await decodeAudio(bytes);
    if (!buffer) return { duration: 2, waveform: flatWaveform(30, 2) };
    setBuffers(lineId, buffer, buffer);
    return { duration: buffer.duration, waveform: waveformOfBuffer(buffer) };
  } catch (err) {
    log(`Loading ${path} failed:`, err);
    return { duration: 2, waveform: flatWaveform(50, 2) };
  }
}

interface RunItem {
  id: string;
  index: number;
  text: string;
  /** The number of the file its new take is written to (see runFileIndexes). */
  fileIndex: number;
}

function runItems(lines: VoiceLabLine[], sessionId: string): RunItem[] {
  const voiced = lines.filter((l) => l.error === null);
  const files = runFileIndexes(lines, voiced.map((l) => l.index), sessionId);
  return voiced.map(({ id, index, text }, i) => ({ id, index, text, fileIndex: files[i] }));
}

/** Voices the items of one run with the voice and settings the run started with; answers how many failed. */
async function runQueue(items: RunItem[], failureLabel: string): Promise<number> {
  const myRun = runId;
  const s = getState();
  const token = bindings.authToken() ?? "";
  const selection = s.selection;
  const settings = s.settings;
  const sessionId = s.sessionId;
  const owner = effectiveOwnerId(selection);
  let finished = 0;
  let failed = 0;
  const current = () => myRun === runId;
  await runLimited(
    items,
    queueLimit(owner),
    async (item) => {
      if (!current()) return;
      patchLine(item.id, { isGenerating: true });
      try {
        const result = await generateLineAudio(token, selection.voice_id, item.text, item.fileIndex, sessionId, settings, owner);
        if (!current()) return;
        // The new take is written: the old one's clip goes, whether or not the new one decodes.
        setBuffers(item.id, null, null);
        const loaded = await loadLineAudio(result.file_path, item.id);
        if (!current()) return;
        patchLine(item.id, {
          audioPath: result.file_path,
          error: null,
          isGenerating: false,
          queued: false,
          duration: loaded.duration,
          waveform: loaded.waveform,
          alignment: result.alignment ?? null,
          trimStart: undefined,
          trimEnd: undefined,
          originalDuration: undefined,
        });
        provider()?.updateLine(item.index, {
          audioPath: result.file_path,
          duration: loaded.duration,
          waveform: loaded.waveform,
          error: null,
        });
      } catch (err) {
        if (!current()) return;
        log(failureLabel, err);
        const { message, voiceNotFound } = lineFailureMessage(err);
        if (voiceNotFound) selectVoice(FALLBACK_SELECTION);
        failed++;
        // The line keeps whatever take it had; the error says this one failed.
        patchLine(item.id, { error: message, isGenerating: false, queued: false });
        provider()?.updateLine(item.index, { error: message });
      }
      // The page's count follows the line's own state; the provider's moves with it.
      finished++;
      provider()?.updateProgress(finished);
      await saveSessionLines(getState().lines, sessionId);
    },
    () => cancelled || !current(),
  );
  return failed;
}

function beginRun(lines: VoiceLabLine[], items: RunItem[]) {
  const queued = new Set(items.map((item) => item.id));
  setState({ lines: lines.map((l) => (queued.has(l.id) ? { ...l, queued: true } : l)), runLineIds: items.map((item) => item.id) });
  provider()?.startGeneration(items.length, sessionCopy(lines));
  setState((s) => ({ status: null, settingsSnapshot: JSON.stringify(s.settings) }));
}

async function clearRunAudio(sessionId: string) {
  try {
    await clearSessionAudio(sessionId);
  } catch (err) {
    log("Clearing the session's audio failed:", err);
  }
}

async function markUsed() {
  try {
    await setVoiceLabEverUsed();
    setState({ everUsed: true });
  } catch (err) {
    log("Storing the ever-used flag failed:", err);
  }
}

/** The end of a run that was not cancelled: says how many lines failed, when any did. */
function endRun(myRun: number, total: number, failed: number, failure: (failed: number, total: number) => string) {
  if (myRun !== runId || cancelled) return;
  if (failed > 0) setState({ status: { type: "error", text: failure(failed, total) } });
  provider()?.completeGeneration(failed);
  // The page shows the run's lines itself: the provider's copy would only hide later edits.
  if (bindings.pageOpen) provider()?.clearSession();
  setState({ playhead: 0 });
}

export async function generateAllLines() {
  if (!bindings.authToken()) return setState({ status: { type: "error", text: "Please log in to use voice generation." } });
  const pieces = splitScriptIntoLines(getState().scriptText);
  if (pieces.length === 0) {
    return setState({ status: { type: "error", text: "Please enter a script with at least one sentence." } });
  }
  setState({ pageError: null, isGenerating: true });
  cancelled = false;
  const myRun = ++runId;
  try {
    await clearRunAudio(getState().sessionId);
    await markUsed();
    const now = Date.now();
    const lines = pieces.map((text, i) => ({ ...newLine(text, i, now), isGenerating: i === 0 }));
    setBuffersCleared();
    const items = runItems(lines, getState().sessionId);
    beginRun(lines, items);
    const failed = await runQueue(items, "Line generation failed:");
    endRun(myRun, items.length, failed, generationFailures);
  } catch (err) {
    setState({ pageError: errorText(err, "An unexpected error occurred during generation") });
    provider()?.cancelGeneration();
  } finally {
    if (myRun === runId) setState({ isGenerating: false });
  }
}

export const generationFailures = (failed: number, total: number) =>
  `${failed} of ${total} lines could not be generated; each shows why.`;
export const regenerationFailures = (failed: number, total: number) =>
  `${failed} of ${total} lines could not be regenerated; each shows why and keeps the audio it had.`;

function setBuffersCleared() {
  setState({ buffers: new Map(), untrimmed: new Map(), undoStack: [] });
}

export async function regenerateAllLines() {
  const start = getState();
  if (start.lines.length === 0) return;
  if (!start.lines.some((l) => l.text.trim())) {
    return setState({ status: { type: "error", text: "No lines with text to generate." } });
  }
  setState({ pageError: null, isGenerating: true });
  cancelled = false;
  const myRun = ++runId;
  try {
    // The session's files stay: every line keeps its take (file, clip, duration) until its new one
    // is written, and keeps it for good when voicing it again fails.
    await markUsed();
    const lines: VoiceLabLine[] = getState().lines.map((line, index) => ({
      ...line,
      index,
      isGenerating: false,
      isPlaying: false,
      error: line.text.trim() ? null : "Empty line",
    }));
    setState({ undoStack: [] });
    const items = runItems(lines, getState().sessionId);
    beginRun(lines, items);
    const failed = await runQueue(items, "Line regeneration failed:");
    endRun(myRun, items.length, failed, regenerationFailures);
  } catch (err) {
    setState({ pageError: errorText(err, "An unexpected error occurred during regeneration") });
    provider()?.cancelGeneration();
  } finally {
    if (myRun === runId) setState({ isGenerating: false });
  }
}

export function snapshotTimeline(): TimelineSnapshot {
  const s = getState();
  return {
    lines: s.lines.map((l) => ({ ...l })),
    buffers: new Map(s.buffers),
    untrimmed: new Map(s.untrimmed),
    music: s.music ? { ...s.music, waveform: { ...s.music.waveform, peaks: s.music.waveform.peaks.slice() } } : null,
    musicStartTime: s.musicStartTime,
  };
}

export function pushUndo() {
  setState((s) => ({ undoStack: [...s.undoStack, snapshotTimeline()].slice(-50) }));
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function regenerateLine(position: number) {
  const token = bindings.authToken();
  const line = getState().lines[position];
  if (!token || !line || !line.text.trim()) return;
  pushUndo();
  if (getState().isPlaying) pausePlayback();
  patchLine(line.id, { isGenerating: true, error: null });
  const s = getState();
  const fileIndex = regenerationFileIndex(s.lines, position, s.sessionId);
  try {
    const result = await generateLineAudio(token, s.selection.voice_id, line.text, fileIndex, s.sessionId, s.settings, effectiveOwnerId(s.selection));
    setBuffers(line.id, null, null);
    await sleep(50);
    const bytes = await fs.readFile(result.file_path, { maxBytes: LINE_FILES_BYTES_PER_READ });
    if (!bytes || bytes.length === 0) throw new Error("Failed to read regenerated audio file");
    if (!ensureAudioContext()) throw new Error("AudioContext not available");
    const buffer = (await decodeAudio(bytes)) as AudioBuffer;
    setBuffers(line.id, buffer, buffer);
    patchLine(line.id, {
      audioPath: result.file_path,
      duration: buffer.duration,
      waveform: waveformOfBuffer(buffer),
      alignment: result.alignment ?? null,
      error: null,
      isGenerating: false,
      trimStart: undefined,
      trimEnd: undefined,
      originalDuration: undefined,
    });
    setState({ scrollToLineId: line.id });
  } catch (err) {
    log("Line regeneration failed:", err);
    const { message, voiceNotFound } = lineFailureMessage(err);
    if (voiceNotFound) selectVoice(FALLBACK_SELECTION);
    patchLine(line.id, { error: message, isGenerating: false });
  }
}

/** Plays the line's own file natively (a split half has none). */
export async function playLine(position: number) {
  const line = getState().lines[position];
  if (!line?.audioPath || isMemoryOnly(line)) return;
  const path = line.audioPath;
  try {
    if (!(await fs.exists(path))) return patchLine(line.id, { error: "Audio file not found" });
  } catch (err) {
    log("Checking the line's file failed:", err);
  }
  setState((s) => ({ lines: s.lines.map((l) => ({ ...l, isPlaying: l.id === line.id })) }));
  try {
    await playAudioFile(path);
  } catch (err) {
    log("Playback failed:", err);
  } finally {
    patchLine(line.id, { isPlaying: false });
  }
}

function stopAllPlayback() {
  stopAudio().catch((err) => log("Stopping playback failed:", err));
  pausePlayback();
}

/** Removes a line with its clip (row delete and ripple delete of the timeline). */
export function removeLine(position: number, withUndo: boolean) {
  const line = getState().lines[position];
  if (!line) return;
  stopAllPlayback();
  if (withUndo) pushUndo();
  setState((s) => {
    const buffers = new Map(s.buffers);
    const untrimmed = new Map(s.untrimmed);
    buffers.delete(line.id);
    untrimmed.delete(line.id);
    return {
      lines: renumber(s.lines.filter((l) => l.id !== line.id)),
      buffers,
      untrimmed,
      selectedClipId: s.selectedClipId === line.id ? null : s.selectedClipId,
    };
  });
}

export const deleteLine = (position: number) => removeLine(position, false);

export function moveLine(from: number, to: number) {
  if (from === to) return;
  pushUndo();
  setState((s) => ({ lines: renumber(moveItem(s.lines, from, to)) }));
}

export function editLineText(position: number, text: string) {
  setState((s) => ({ lines: s.lines.map((l, i) => (i === position ? { ...l, text } : l)) }));
}

export function addLine() {
  setState((s) => ({ lines: [...s.lines, newLine("", s.lines.length)] }));
}

function currentAsLastSession(): LastSession {
  const s = getState();
  return {
    session_id: s.sessionId,
    lines: s.lines.map(toSavedLine),
    voice_volume: s.voiceVolume,
    music_file_path: s.musicFilePath,
    music_volume_db: s.musicVolumeDb,
    music_start_time: s.musicStartTime,
    updated_at: new Date().toISOString(),
  };
}

let skipNextAutosave = false;
export function takeAutosaveSkip(): boolean {
  const skip = skipNextAutosave;
  skipNextAutosave = false;
  return skip;
}

export async function startNewScript() {
  cancelled = true;
  runId++;
  setState({ isGenerating: false, runLineIds: [] });
  provider()?.cancelGeneration();
  stopAllPlayback();
  const s = getState();
  if (s.lines.some((l) => l.audioPath)) {
    setState({ lastSession: currentAsLastSession() });
    skipNextAutosave = true;
  } else {
    clearSessionAudio(s.sessionId).catch((err) => log("Clearing the session's audio failed:", err));
    forgetStoredSession(s.sessionId);
    // A voiced session kept from before this one is still the last session.
    setState((st) => ({ lastSession: st.lastSession && st.lastSession.session_id !== s.sessionId && anyVoiced(st.lastSession.lines) ? st.lastSession : null }));
  }
  setState({
    buffers: new Map(),
    untrimmed: new Map(),
    lines: [],
    scriptText: "",
    status: null,
    settingsSnapshot: null,
    playhead: 0,
    music: null,
    musicFilePath: null,
    musicStartTime: 0,
    musicVolumeDb: -20,
    voiceVolume: 100,
    undoStack: [],
    selectedClipId: null,
    musicSelected: false,
    sessionId: newSessionId(),
  });
}

/**
 * The bytes of each line file, one promise per path, each in a buffer of its own (decoding may take
 * it): the files are read a group at a time in one bytes call each (all groups asked at once), and a
 * file that call does not answer (outside the voice folders, missing, unreadable, or the call failed)
 * is read through the fs plugin, which gives its usual error, within the same budget.
 */
export function readLineFiles(paths: string[]): Promise<ArrayBuffer>[] {
  const reads: Promise<ArrayBuffer>[] = [];
  for (let from = 0; from < paths.length; from += FILES_PER_READ) {
    const group = paths.slice(from, from + FILES_PER_READ);
    let failed = false;
    const answered = readLineAudioFiles(group).map((file) =>
      file.catch((err) => {
        if (!failed) log("Reading line files in one call failed:", err);
        failed = true;
        return undefined;
      }),
    );
    group.forEach((path, i) => reads.push(answered[i].then((file) => file ?? fs.readFile(path, { maxBytes: LINE_FILES_BYTES_PER_READ }).then((bytes) => bytes.slice().buffer))));
  }
  return reads;
}

// A group's answer is some 1 MB for 20 two-second lines; the groups cross side by side, within the
// browser's six connections to the program (one of them holds the event stream).
const FILES_PER_READ = 20;

/** Asks for the files of the lines that have one of their own, by line id (see readLineFiles). */
function askForLineFiles(lines: VoiceLabLine[]): Map<string, Promise<ArrayBuffer>> {
  const withFiles = lines.filter((line) => line.audioPath && !isMemoryOnly(line));
  const reads = readLineFiles(withFiles.map((line) => line.audioPath!));
  // A read nobody waits for (its line was decoded meanwhile) fails quietly.
  for (const read of reads) read.catch(() => undefined);
  return new Map(withFiles.map((line, i) => [line.id, reads[i]]));
}

/** Decodes every line that has a file of its own and no clip buffer yet (see decodeLines). */
function decodeMissing() {
  const pending = getState().lines.filter((line) => line.audioPath && !isMemoryOnly(line) && !getState().buffers.has(line.id));
  return decodeLines(pending, askForLineFiles(pending)).done;
}

/**
 * Decodes the lines' files, each as soon as its bytes arrive (decoding runs off the page's thread),
 * in line order. Decoded clips reach the store in batches (one update per batch, not per file), so
 * the rows and the timeline are drawn a few times rather than once per line; none reaches it before
 * `shown` settles (the lines are in the store by then).
 */
function decodeLines(lines: VoiceLabLine[], reads: Map<string, Promise<ArrayBuffer>>, shown: Promise<unknown> = Promise.resolve()) {
  let batch: { id: string; buffer: AudioBuffer; waveform?: WaveformData }[] = [];
  let lastFlush = performance.now();
  let open = false;
  const flush = () => {
    const done = batch;
    batch = [];
    lastFlush = performance.now();
    if (done.length === 0) return;
    setState((s) => {
      const buffers = new Map(s.buffers);
      const untrimmed = new Map(s.untrimmed);
      const waveforms = new Map<string, WaveformData>();
      for (const { id, buffer, waveform } of done) {
        buffers.set(id, buffer);
        untrimmed.set(id, buffer);
        if (waveform) waveforms.set(id, waveform);
      }
      const lines = waveforms.size === 0 ? s.lines : s.lines.map((l) => (waveforms.has(l.id) ? { ...l, waveform: waveforms.get(l.id) } : l));
      return { buffers, untrimmed, lines };
    });
  };
  void shown.finally(() => (open = true));
  const done = runLimited(lines, DECODES_AT_ONCE, async (line) => {
    try {
      const bytes = await reads.get(line.id)!;
      const buffer = bytes.byteLength > 0 ? await decodeAudio(bytes) : null;
      if (!buffer) return;
      // A line stored without its waveform gets one from the audio itself.
      batch.push({ id: line.id, buffer, waveform: line.waveform ? undefined : waveformOfBuffer(buffer) });
      if (open && performance.now() - lastFlush > FLUSH_MS) flush();
    } catch (err) {
      log(`Reloading line ${line.index + 1} failed:`, err);
    }
  }).then(() => shown.catch(() => undefined)).then(flush);
  // Settles once the first DECODES_AT_ONCE lines are decoding (or failed to read): their workers, started
  // first, wait on the same reads and send their bytes to the decoder before this settles.
  const started = Promise.allSettled(lines.slice(0, DECODES_AT_ONCE).map((line) => reads.get(line.id)));
  return { started, done };
}

// A batch of decoded clips is shown at most every FLUSH_MS.
const FLUSH_MS = 250;
// Files decoded at once, in line order. Decoding runs on the browser's worker threads, also while the
// page draws; finishing a decode (copying its samples into the page) takes the page's thread. Past
// some 16 at once, more only makes each one finish later (measured in Chromium, 8 cores).
const DECODES_AT_ONCE = 16;
// How long the rows wait for the line files before they are drawn: decoding starts first, so it runs
// while they are drawn.
const READ_WAIT_MS = 150;

function restoreMixer(session: { voiceVolume?: number; musicVolumeDb?: number; musicStartTime?: number; musicFilePath?: string | null }) {
  setState((s) => ({
    voiceVolume: session.voiceVolume ?? s.voiceVolume,
    musicVolumeDb: session.musicVolumeDb ?? s.musicVolumeDb,
    musicStartTime: session.musicStartTime ?? s.musicStartTime,
    musicFilePath: session.musicFilePath ?? null,
  }));
}

export async function continueLastSession() {
  let last = getState().lastSession;
  if (!last) {
    try {
      last = await getVoiceLabSession<SavedVoiceLabLine>();
    } catch (err) {
      log("Reading the stored session failed:", err);
    }
  }
  if (!last || last.lines.length === 0) return;
  const lines = last.lines.map((saved, i) => fromSavedLine(saved, i));
  // The files are asked for, and decoded as they arrive, before the rows are drawn: drawing them
  // takes the page's thread, which the answers need, while decoding runs beside it.
  const asked = askForLineFiles(lines);
  let showLines = () => {};
  const shown = new Promise<void>((resolve) => (showLines = resolve));
  const decoding = decodeLines(lines.filter((line) => asked.has(line.id)), asked, shown);
  await Promise.race([decoding.started, sleep(READ_WAIT_MS)]);
  setState({
    sessionId: last.session_id,
    lines,
    scriptText: lines.map((l) => l.text).join(" "),
    buffers: new Map(),
    untrimmed: new Map(),
    music: null,
    undoStack: [],
  });
  restoreMixer({
    voiceVolume: last.voice_volume,
    musicVolumeDb: last.music_volume_db,
    musicStartTime: last.music_start_time,
    musicFilePath: last.music_file_path,
  });
  showLines();
  await decoding.done;
  if (last.music_file_path) await loadMusicFromPath(last.music_file_path);
  setState({ lastSession: null });
}

/** Hands a script from the Scripts page over to the entry view. */
export function receiveScript(text: string) {
  const s = getState();
  if (s.lines.some((l) => l.audioPath)) setState({ lastSession: currentAsLastSession() });
  setState({ lines: [], buffers: new Map(), untrimmed: new Map(), undoStack: [], scriptText: text });
}

/** Opening the page: the flag and the stored session, then the provider's copy, else memory. */
export async function hydrate(progress: VoiceLabProgressValue, handedScript: string | null) {
  try {
    const [everUsed, stored] = await Promise.all([getVoiceLabEverUsed(), getVoiceLabSession<SavedVoiceLabLine>()]);
    let used = everUsed;
    if (!used && stored && stored.lines.length > 0) {
      await setVoiceLabEverUsed();
      used = true;
    }
    setState((s) => ({ everUsed: used, lastSession: stored && stored.lines.length > 0 ? stored : s.lastSession }));
  } catch (err) {
    log("Reading the stored session failed:", err);
  }
  // Line files to read and decode, now or once the user continues: the audio context and the files'
  // reader are started after the page is drawn, so reading and decoding can start at once.
  if (getState().lastSession || getState().lines.length > 0 || progress.activeSession) {
    requestAnimationFrame(() =>
      setTimeout(() => {
        if (!bindings.pageOpen) return;
        warmAudioContext();
        warmLineFilesReader();
      }, 0),
    );
  }
  const copy = progress.activeSession;
  if (copy) {
    const s = getState();
    // Within the same run the memory holds every line of the copy and more (alignments, buffers).
    if (copy.sessionId !== s.sessionId || s.lines.length !== copy.lines.length) {
      const lines = copy.lines.map((raw, i) => {
        const c = raw as Partial<VoiceLabLine>;
        return {
          id: c.id ?? `line_restored_${i}`,
          index: i,
          text: c.text ?? "",
          audioPath: c.audioPath ?? null,
          error: c.error ?? null,
          duration: c.duration,
          waveform: c.waveform,
          isGenerating: false,
          isPlaying: false,
        } satisfies VoiceLabLine;
      });
      setState({ lines, sessionId: copy.sessionId });
    }
    restoreMixer(copy);
    setState((st) => ({ scriptText: st.lines.map((l) => l.text).join(" "), hydrated: true }));
    await decodeMissing();
    if (copy.musicFilePath && !getState().music) await loadMusicFromPath(copy.musicFilePath);
    progress.clearSession();
  } else {
    setState({ hydrated: true });
    if (getState().lines.length > 0) void decodeMissing();
  }
  if (handedScript !== null) receiveScript(handedScript);
}

/** Closing the page: stop sound, let the context go, save the memory once more. */
export function closePage() {
  stopAudio().catch((err) => log("Stopping playback failed:", err));
  closeAudio();
  const s = getState();
  if (s.lines.length > 0 && s.sessionId) void saveSessionLines();
}

export function clipBuffersInOrder(): (PcmBuffer | undefined)[] {
  const s = getState();
  return s.lines.map((l) => s.buffers.get(l.id));
}
