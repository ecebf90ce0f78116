import { audioFileRate } from "./audioFileRate";
import { dbToGain } from "./audioMath";
import { MIX_RATE, resampleBuffer } from "./mix";
import { getState, setState } from "./store";

export const AUDIO_INIT_FAILED = "Audio system initialization failed. Please refresh the page and try again.";

let context: AudioContext | null = null;
let offlineDecoder: OfflineAudioContext | null = null;
// Offline contexts at the rates of the files decoded at their own rate, by rate.
const nativeDecoders = new Map<number, OfflineAudioContext>();
let voiceGain: GainNode | null = null;
let musicGain: GainNode | null = null;
let sources: AudioBufferSourceNode[] = [];
let frame = 0;
let startedAt = 0;
let startedFrom = 0;

/**
 * The page's context runs at the mix's rate where the web view allows it: the clips are decoded at that
 * rate once (see decodeAudio; the voice files need no conversion) and played as they are,
 * the output's own resampler bringing them to the device.
 */
function newAudioContext(): AudioContext {
  try {
    return new AudioContext({ sampleRate: MIX_RATE });
  } catch {
    return new AudioContext();
  }
}

function openAudioContext(): AudioContext {
  if (!context || context.state === "closed") {
    context = newAudioContext();
    voiceGain = context.createGain();
    musicGain = context.createGain();
    voiceGain.connect(context.destination);
    musicGain.connect(context.destination);
    applyGains();
  }
  return context;
}

/** The one audio context of the page with its two track gains; null when the web view has none. */
export function ensureAudioContext(): AudioContext | null {
  try {
    const ctx = openAudioContext();
    if (ctx.state === "suspended") void ctx.resume().catch(() => undefined);
    return ctx;
  } catch (err) {
    console.error("[VoiceLab] Audio context failed:", err);
    setState({ pageError: AUDIO_INIT_FAILED });
    return null;
  }
}

/**
 * Opens the audio context ahead of its first use: opening the output takes a while, and a stored
 * session's files are decoded in it as soon as the user continues. A failure is left for that use
 * to report.
 */
export function warmAudioContext() {
  try {
    openAudioContext();
  } catch {
    // reported by ensureAudioContext when the context is needed
  }
}

/** Where audio is decoded at the mix's rate: the page's context when it runs at it, else an offline one. */
function decoderFor(ctx: AudioContext): BaseAudioContext {
  if (ctx.sampleRate === MIX_RATE || typeof OfflineAudioContext === "undefined") return ctx;
  offlineDecoder ??= new OfflineAudioContext(2, 1, MIX_RATE);
  return offlineDecoder;
}

/** An offline context at `rate`, or null where the web view makes none at that rate. */
function decoderAt(rate: number): OfflineAudioContext | null {
  if (typeof OfflineAudioContext === "undefined") return null;
  let decoder = nativeDecoders.get(rate);
  if (!decoder) {
    try {
      decoder = new OfflineAudioContext(2, 1, rate);
    } catch {
      return null;
    }
    nativeDecoders.set(rate, decoder);
  }
  return decoder;
}

/**
 * Decodes bytes at the mix's rate, so the mix adds the clips as they are. Decoding detaches its buffer:
 * an ArrayBuffer is handed over (the caller's no more), the bytes of a Uint8Array are copied first.
 * A file above the mix's rate is decoded at its own rate and brought down by the mix's band-limited
 * resampler: Chromium's own conversion folds what lies above 22.05 kHz back into the audible band (a
 * 30 kHz tone at 192 kHz came out at 14.1 kHz, 31 dB down). Below the mix's rate there is nothing to
 * fold, and an AAC file's header may state half the rate it decodes to, so the context converts.
 */
export async function decodeAudio(bytes: Uint8Array | ArrayBuffer): Promise<AudioBuffer | null> {
  const ctx = ensureAudioContext();
  if (!ctx) return null;
  const rate = audioFileRate(ArrayBuffer.isView(bytes) ? bytes : new Uint8Array(bytes));
  const native = rate !== null && rate > MIX_RATE ? decoderAt(rate) : null;
  const data = ArrayBuffer.isView(bytes) ? bytes.slice().buffer : bytes;
  if (!native) return decoderFor(ctx).decodeAudioData(data);
  // makeBuffer gives an AudioBuffer where the web view has one, as it has here.
  return (await resampleBuffer(await native.decodeAudioData(data), MIX_RATE)) as AudioBuffer;
}

export function applyGains() {
  const s = getState();
  if (voiceGain) voiceGain.gain.value = s.voiceMuted ? 0 : s.voiceVolume / 100;
  if (musicGain) musicGain.gain.value = s.musicMuted ? 0 : dbToGain(s.musicVolumeDb);
}

function stopSources() {
  for (const source of sources) {
    try {
      source.stop();
    } catch {
      // never started or already stopped
    }
    source.disconnect();
  }
  sources = [];
}

/** Line spans on the voice track: each starts where the previous ends. */
export function lineSpans() {
  let at = 0;
  return getState().lines.map((line) => {
    const start = at;
    at += line.duration ?? 0;
    return { line, start, end: at };
  });
}

export const voiceTotal = () => getState().lines.reduce((sum, l) => sum + (l.duration ?? 0), 0);

export function playFrom(t: number) {
  cancelAnimationFrame(frame);
  const ctx = ensureAudioContext();
  if (!ctx || !voiceGain || !musicGain) return;
  applyGains();
  stopSources();
  const s = getState();
  setState({ isPlaying: true });
  startedAt = ctx.currentTime;
  startedFrom = t;
  let lastVoice: AudioBufferSourceNode | null = null;
  for (const { line, start, end } of lineSpans()) {
    const buffer = s.buffers.get(line.id);
    if (!buffer || end <= t) continue;
    const source = ctx.createBufferSource();
    source.buffer = buffer as AudioBuffer;
    source.connect(voiceGain);
    source.start(ctx.currentTime + Math.max(0, start - t), Math.max(0, t - start));
    sources.push(source);
    lastVoice = source;
  }
  if (s.music && !s.musicMuted && s.musicStartTime + s.music.duration > t) {
    const source = ctx.createBufferSource();
    source.buffer = s.music.buffer as AudioBuffer;
    source.connect(musicGain);
    source.start(ctx.currentTime + Math.max(0, s.musicStartTime - t), Math.max(0, t - s.musicStartTime));
    sources.push(source);
  }
  const ended = () => {
    cancelAnimationFrame(frame);
    stopSources();
    setState({ isPlaying: false, currentLineId: null, playhead: 0 });
  };
  // The voice's last sound ends playback as well: animation frames stop while the window is hidden,
  // and the last line would otherwise stay marked as playing.
  if (lastVoice) {
    const last = lastVoice;
    last.onended = () => {
      if (sources.includes(last) && startedFrom + ((context?.currentTime ?? 0) - startedAt) >= voiceTotal() - 0.05) ended();
    };
  }
  const tick = () => {
    if (!context) return;
    const position = startedFrom + (context.currentTime - startedAt);
    if (position >= voiceTotal()) {
      ended();
      return;
    }
    const current = lineSpans().find(({ start, end }) => position >= start && position < end)?.line.id ?? null;
    setState({ playhead: position, currentLineId: current });
    frame = requestAnimationFrame(tick);
  };
  frame = requestAnimationFrame(tick);
}

/** Stops timeline playback where it is. */
export function pausePlayback() {
  cancelAnimationFrame(frame);
  stopSources();
  if (context && context.state === "running") void context.suspend().catch(() => undefined);
  setState({ isPlaying: false, currentLineId: null });
}

export function togglePlayback() {
  if (getState().isPlaying) pausePlayback();
  else playFrom(getState().playhead);
}

export function seekTo(t: number) {
  const clamped = Math.min(Math.max(0, t), voiceTotal());
  setState({ playhead: clamped });
  if (getState().isPlaying) playFrom(clamped);
}

/** Stops everything and lets the context go (the page is closing). */
export function closeAudio() {
  cancelAnimationFrame(frame);
  stopSources();
  setState({ isPlaying: false, currentLineId: null });
  const ctx = context;
  context = null;
  voiceGain = null;
  musicGain = null;
  if (ctx) void ctx.close().catch(() => undefined);
}
