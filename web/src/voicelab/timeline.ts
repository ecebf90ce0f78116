import {
  clampEdgeTrim,
  isSilentCut,
  maxAbsPeaks,
  moveClipTarget,
  silenceTrimRange,
  sliceBuffer,
  splitLineText,
  trimmedAway,
  TRIM_THRESHOLDS,
  waveformOfBuffer,
  type PcmBuffer,
} from "./audioMath";
import { pushUndo, removeLine } from "./engine";
import { moveItem, renumber, SPLIT_PREFIX } from "./lines";
import { pausePlayback, voiceTotal } from "./player";
import { getState, patchLine, setBuffers, setState } from "./store";

const log = (...args: unknown[]) => console.error("[VoiceLab]", ...args);
const success = (text: string) => setState({ status: { type: "success", text } });
const failure = (text: string) => setState({ status: { type: "error", text } });

export function removeMusic() {
  if (getState().isPlaying) pausePlayback();
  setState({ music: null, musicFilePath: null, musicStartTime: 0, musicSelected: false });
}

export function trimMusicToVoice() {
  const { music } = getState();
  const total = voiceTotal();
  if (!music || total === 0) return failure("No music or voiceover to trim");
  if (music.duration <= total) return success("Music is already shorter than or equal to voiceover");
  try {
    const buffer = sliceBuffer(music.buffer, 0, Math.floor(total * music.buffer.sampleRate));
    setState({ music: { ...music, buffer, duration: buffer.duration, waveform: waveformOfBuffer(buffer) } });
    success(`Music trimmed to ${buffer.duration.toFixed(1)}s`);
  } catch (err) {
    log("Music trim failed:", err);
    failure("Failed to trim music");
  }
}

export function splitMusic(offset: number) {
  const { music, musicFilePath } = getState();
  if (!music || !musicFilePath) return;
  pushUndo();
  const buffer = sliceBuffer(music.buffer, 0, Math.floor(offset * music.buffer.sampleRate));
  setState({
    music: { ...music, buffer, duration: offset, waveform: { peaks: maxAbsPeaks(buffer, 100), duration: offset } },
    musicSelected: false,
  });
}

export function trimMusicEdge(edge: "start" | "end", value: number) {
  const { music } = getState();
  if (!music) return;
  const source = music.untrimmed ?? music.buffer;
  const u = music.originalDuration || source.duration;
  const trimStart = edge === "start" ? clampEdgeTrim(value, u, music.trimEnd) : music.trimStart;
  const trimEnd = edge === "end" ? clampEdgeTrim(value, u, music.trimStart) : music.trimEnd;
  if (trimmedAway(u, trimStart, trimEnd)) return removeMusic();
  const rate = source.sampleRate;
  const buffer = sliceBuffer(source, Math.floor(trimStart * rate), Math.floor((u - trimEnd) * rate));
  setState({
    music: {
      ...music,
      buffer,
      untrimmed: source,
      duration: buffer.duration,
      originalDuration: u,
      trimStart,
      trimEnd,
      waveform: { peaks: maxAbsPeaks(buffer, 60), duration: buffer.duration },
    },
  });
}

export function trimClipEdge(lineId: string, edge: "start" | "end", value: number) {
  const s = getState();
  const line = s.lines.find((l) => l.id === lineId);
  const current = s.buffers.get(lineId);
  if (!line?.audioPath || !current) return;
  const source = s.untrimmed.get(lineId) ?? current;
  const u = line.originalDuration ?? source.duration;
  const prevStart = line.trimStart ?? 0;
  const prevEnd = line.trimEnd ?? 0;
  const trimStart = edge === "start" ? clampEdgeTrim(value, u, prevEnd) : prevStart;
  const trimEnd = edge === "end" ? clampEdgeTrim(value, u, prevStart) : prevEnd;
  if (trimmedAway(u, trimStart, trimEnd)) return removeLine(line.index, false);
  const rate = source.sampleRate;
  const from = Math.floor(trimStart * rate);
  const buffer = sliceBuffer(source, from, Math.floor((u - trimEnd) * rate));
  setBuffers(lineId, buffer, source);
  patchLine(lineId, { duration: buffer.duration, waveform: waveformOfBuffer(buffer), trimStart, trimEnd, originalDuration: u });
}

export function splitClip(lineId: string, offset: number) {
  const s = getState();
  const line = s.lines.find((l) => l.id === lineId);
  const buffer = s.buffers.get(lineId);
  if (!line?.audioPath || !line.duration || !buffer) return;
  const at = Math.floor(offset * buffer.sampleRate);
  if (at <= 0 || at >= buffer.length) return;
  const threshold = TRIM_THRESHOLDS[s.trimMode];
  pushUndo();
  if (isSilentCut(buffer, at, threshold)) {
    const cut = sliceBuffer(buffer, 0, at);
    setBuffers(lineId, cut);
    patchLine(lineId, { duration: cut.duration, waveform: waveformOfBuffer(cut) });
    setState({ selectedClipId: null });
    return;
  }
  const { first, second, firstAlignment, secondAlignment } = splitLineText(line.text, line.alignment, offset);
  const head = sliceBuffer(buffer, 0, at);
  const tail = sliceBuffer(buffer, at, buffer.length);
  const path = line.audioPath.startsWith(SPLIT_PREFIX) ? line.audioPath : SPLIT_PREFIX + line.audioPath;
  const newId = `line_split_${Date.now()}`;
  setState((st) => {
    const position = st.lines.findIndex((l) => l.id === lineId);
    const lines = st.lines.slice();
    lines[position] = { ...line, text: first, audioPath: path, duration: head.duration, waveform: waveformOfBuffer(head), alignment: firstAlignment };
    lines.splice(position + 1, 0, {
      id: newId,
      index: position + 1,
      text: second,
      audioPath: path,
      error: null,
      isGenerating: false,
      isPlaying: false,
      duration: tail.duration,
      waveform: waveformOfBuffer(tail),
      alignment: secondAlignment,
    });
    const buffers = new Map(st.buffers);
    buffers.set(lineId, head);
    buffers.set(newId, tail);
    return { lines: renumber(lines), buffers, selectedClipId: null };
  });
}

/** Moves a dragged clip once, at release (one undo step per drag). */
export function moveClip(lineId: string, draggedStart: number) {
  const s = getState();
  const position = s.lines.findIndex((l) => l.id === lineId);
  if (position < 0) return;
  const target = moveClipTarget(s.lines.map((l) => l.duration ?? 0), position, draggedStart);
  if (target === null) return;
  pushUndo();
  setState((st) => ({ lines: renumber(moveItem(st.lines, position, target)) }));
}

export function deleteClip(lineId: string) {
  const position = getState().lines.findIndex((l) => l.id === lineId);
  if (position >= 0) removeLine(position, true);
}

export async function trimSilence() {
  pushUndo();
  setState({ isTrimming: true });
  const s = getState();
  const threshold = TRIM_THRESHOLDS[s.trimMode];
  let trimmed = 0;
  for (const line of s.lines) {
    const buffer: PcmBuffer | undefined = getState().buffers.get(line.id);
    if (!buffer) continue;
    try {
      const range = silenceTrimRange(buffer, threshold);
      if (!range) continue;
      const cut = sliceBuffer(buffer, range.start, range.end);
      setBuffers(line.id, cut);
      patchLine(line.id, { duration: cut.duration, waveform: waveformOfBuffer(cut) });
      trimmed++;
    } catch (err) {
      log(`Trimming line ${line.index + 1} failed:`, err);
    }
  }
  setState({ isTrimming: false });
  success(trimmed > 0 ? `Trimmed silence from ${trimmed} lines` : "No significant silence found to trim");
}

export function undoTimeline() {
  const stack = getState().undoStack;
  if (stack.length === 0) return;
  const last = stack[stack.length - 1];
  // The clips come back, not the moment: a line played or voiced since the snapshot keeps its state now.
  const now = new Map(getState().lines.map((l) => [l.id, l]));
  const lines = last.lines.map((l) => ({ ...l, isPlaying: now.get(l.id)?.isPlaying ?? false, isGenerating: now.get(l.id)?.isGenerating ?? false }));
  setState({
    undoStack: stack.slice(0, -1),
    lines,
    buffers: last.buffers,
    untrimmed: last.untrimmed,
    music: last.music,
    musicStartTime: last.musicStartTime,
  });
}
