import { fs, refusedSize } from "../platform/plugins/fs";
import { waveformOfBuffer } from "./audioMath";
import { decodeAudio, ensureAudioContext } from "./player";
import { setState } from "./store";

// Loading a music clip: shared by the session's restore and the timeline's upload, so it depends on
// neither of them.

const log = (...args: unknown[]) => console.error("[VoiceLab]", ...args);
const failure = (text: string) => setState({ status: { type: "error", text } });

export const fileNameOf = (path: string) => path.split(/[\\/]/).pop() || "music.mp3";

/** A new music clip from decoded audio; the start time stays where it was. */
function setMusicBuffer(buffer: AudioBuffer, fileName: string) {
  setState({
    music: {
      fileName,
      buffer,
      untrimmed: buffer,
      waveform: waveformOfBuffer(buffer),
      duration: buffer.duration,
      originalDuration: buffer.duration,
      trimStart: 0,
      trimEnd: 0,
    },
  });
}

async function uploadMusic(bytes: Uint8Array, path: string | null) {
  setState({ musicVolumeDb: -20 });
  if (!ensureAudioContext()) return failure("Audio system unavailable. Please refresh and try again.");
  try {
    const buffer = await decodeAudio(bytes);
    if (!buffer) throw new Error("no audio context");
    setMusicBuffer(buffer, path ? fileNameOf(path) : "music.mp3");
    if (path) setState({ musicFilePath: path });
  } catch (err) {
    log("Music upload failed:", err);
    failure("Failed to load music file");
  }
}

/**
 * Loads a music file the user picked. One larger than a read may take is refused before any of it is
 * read; the banner says so, with the limit. Other read failures reach the caller.
 */
export async function loadPickedMusic(path: string) {
  let bytes: Uint8Array;
  try {
    bytes = await fs.readFile(path);
  } catch (err) {
    const limit = refusedSize(err);
    if (limit === null) throw err;
    log("Music file refused:", err);
    return failure(`The music file "${fileNameOf(path)}" could not be loaded: it is larger than ${Math.floor(limit / (1 << 20))} MiB.`);
  }
  await uploadMusic(bytes, path);
}

/** Whether the file is known to be gone (not merely unreadable). */
async function isGone(path: string): Promise<boolean> {
  try {
    return !(await fs.exists(path));
  } catch {
    return false;
  }
}

/**
 * Decodes the whole music file again (continuing a session); a failure drops the music and says so,
 * naming the file.
 */
export async function loadMusicFromPath(path: string) {
  try {
    const bytes = await fs.readFile(path);
    const buffer = await decodeAudio(bytes);
    if (!buffer) throw new Error("no audio context");
    setMusicBuffer(buffer, fileNameOf(path));
    setState({ musicFilePath: path });
  } catch (err) {
    log("Reloading the music failed:", err);
    const name = fileNameOf(path);
    setState({ music: null, musicFilePath: null });
    failure(
      (await isGone(path))
        ? `The music file "${name}" is no longer there; the session continues without music.`
        : `The music file "${name}" could not be loaded; the session continues without music.`,
    );
  }
}
