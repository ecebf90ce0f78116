import { useSyncExternalStore } from "react";
import type { VoiceSettings } from "../data";
import type { PcmBuffer, TrimMode } from "./audioMath";
import type { SavedVoiceLabLine, VoiceLabLine, WaveformData } from "./lines";
import { DEFAULT_VOICE_SETTINGS, readStoredSelection, type VoiceSelection } from "./voices";

export interface MusicClip {
  fileName: string;
  buffer: PcmBuffer;
  untrimmed: PcmBuffer | null;
  waveform: WaveformData;
  duration: number;
  originalDuration: number;
  trimStart: number;
  trimEnd: number;
}

/** The stored-session shape, kept in memory as "the last session". */
export interface LastSession {
  session_id: string;
  lines: SavedVoiceLabLine[];
  voice_volume: number;
  music_file_path: string | null;
  music_volume_db: number;
  music_start_time: number;
  updated_at: string | null;
}

export interface TimelineSnapshot {
  lines: VoiceLabLine[];
  buffers: Map<string, PcmBuffer>;
  untrimmed: Map<string, PcmBuffer>;
  music: MusicClip | null;
  musicStartTime: number;
}

export type Status = { type: "error" | "success"; text: string } | null;

/**
 * The page's memory: it lives as long as the application, so a generation run keeps updating it
 * (and saving the session) while the user is on another page. Clip buffers are keyed by line id,
 * so they follow their lines through every reorder, deletion and split.
 */
export interface VoiceLabState {
  hydrated: boolean;
  lines: VoiceLabLine[];
  sessionId: string;
  scriptText: string;
  isGenerating: boolean;
  /** The lines the current generation run voices (none when no run went since the last reset). */
  runLineIds: readonly string[];
  status: Status;
  pageError: string | null;
  settingsSnapshot: string | null;
  selection: VoiceSelection;
  settings: VoiceSettings;
  lastSession: LastSession | null;
  everUsed: boolean;
  voiceVolume: number;
  voiceMuted: boolean;
  musicVolumeDb: number;
  musicMuted: boolean;
  musicFilePath: string | null;
  musicStartTime: number;
  music: MusicClip | null;
  buffers: Map<string, PcmBuffer>;
  untrimmed: Map<string, PcmBuffer>;
  playhead: number;
  isPlaying: boolean;
  currentLineId: string | null;
  selectedClipId: string | null;
  musicSelected: boolean;
  trimMode: TrimMode;
  isTrimming: boolean;
  scrollToLineId: string | null;
  undoStack: TimelineSnapshot[];
}

export const newSessionId = (now = Date.now()) => `session_${now}`;

export function initialState(): VoiceLabState {
  return {
    hydrated: false,
    lines: [],
    sessionId: newSessionId(),
    scriptText: "",
    isGenerating: false,
    runLineIds: [],
    status: null,
    pageError: null,
    settingsSnapshot: null,
    selection: readStoredSelection(),
    settings: DEFAULT_VOICE_SETTINGS,
    lastSession: null,
    everUsed: false,
    voiceVolume: 100,
    voiceMuted: false,
    musicVolumeDb: -20,
    musicMuted: false,
    musicFilePath: null,
    musicStartTime: 0,
    music: null,
    buffers: new Map(),
    untrimmed: new Map(),
    playhead: 0,
    isPlaying: false,
    currentLineId: null,
    selectedClipId: null,
    musicSelected: false,
    trimMode: "natural",
    isTrimming: false,
    scrollToLineId: null,
    undoStack: [],
  };
}

let state = initialState();
const listeners = new Set<() => void>();

export const getState = () => state;

export function setState(patch: Partial<VoiceLabState> | ((s: VoiceLabState) => Partial<VoiceLabState>)) {
  const next = typeof patch === "function" ? patch(state) : patch;
  state = { ...state, ...next };
  for (const listener of listeners) listener();
}

export function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useVoiceLab<T>(select: (s: VoiceLabState) => T): T {
  return useSyncExternalStore(subscribe, () => select(state));
}

/** Patches one line by id; a line that is gone (a new script, a deletion) is left alone. */
export function patchLine(id: string, patch: Partial<VoiceLabLine>) {
  setState((s) => ({ lines: s.lines.map((line) => (line.id === id ? { ...line, ...patch } : line)) }));
}

export function setBuffers(id: string, buffer: PcmBuffer | null, untrimmed: PcmBuffer | null | "keep" = "keep") {
  setState((s) => {
    const buffers = new Map(s.buffers);
    const untrimmedMap = new Map(s.untrimmed);
    if (buffer) buffers.set(id, buffer);
    else buffers.delete(id);
    if (untrimmed !== "keep") {
      if (untrimmed) untrimmedMap.set(id, untrimmed);
      else untrimmedMap.delete(id);
    }
    return { buffers, untrimmed: untrimmedMap };
  });
}

export function resetStoreForTests() {
  state = initialState();
}
