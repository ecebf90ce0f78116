/**
 * The sample rate an audio file's own headers state, read from its first bytes: WAV (RIFF, RF64), FLAC,
 * Ogg (Vorbis, Opus), MPEG audio (MP3), AAC in ADTS and MP4 (M4A), an ID3v2 tag skipped where one leads.
 * The web audio API decodes to its context's rate and never tells the file's own; this is how a file
 * can be decoded at that rate instead. Null when the format is none of these or the header is cut short.
 */
export function audioFileRate(bytes: Uint8Array): number | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at: number, text: string) => at + text.length <= bytes.length && [...text].every((ch, i) => bytes[at + i] === ch.charCodeAt(0));
  try {
    if ((tag(0, "RIFF") || tag(0, "RF64")) && tag(8, "WAVE")) return wavRate(view, tag);
    if (tag(0, "OggS")) return oggRate(view, tag);
    if (tag(4, "ftyp")) return mp4Rate(view, tag, 0, bytes.length);
    const start = id3Length(bytes, tag);
    if (tag(start, "fLaC")) return (view.getUint32(start + 18) >>> 12) || null;
    return mpegRate(bytes, start);
  } catch (err) {
    // Read past the end: a header cut short.
    if (err instanceof RangeError) return null;
    throw err;
  }
}

type Tag = (at: number, text: string) => boolean;

/** The "fmt " chunk's rate; chunks are padded to even lengths. */
function wavRate(view: DataView, tag: Tag): number | null {
  for (let at = 12; at + 8 <= view.byteLength; at += 8 + view.getUint32(at + 4, true) + (view.getUint32(at + 4, true) & 1)) {
    if (tag(at, "fmt ")) return view.getUint32(at + 12, true) || null;
  }
  return null;
}

/** The first packet of the first page: Vorbis's identification header, or Opus's (which decodes at 48 kHz). */
function oggRate(view: DataView, tag: Tag): number | null {
  const packet = 27 + view.getUint8(26);
  if (tag(packet, "\x01vorbis")) return view.getUint32(packet + 12, true) || null;
  if (tag(packet, "OpusHead")) return 48000;
  return null;
}

/** The time scale of the first sound track's media header (an audio track's time scale is its rate). */
function mp4Rate(view: DataView, tag: Tag, from: number, to: number): number | null {
  let sound = false;
  let scale: number | null = null;
  for (let at = from; at + 8 <= to; ) {
    const size32 = view.getUint32(at);
    const size = size32 === 1 ? Number(view.getBigUint64(at + 8)) : size32 === 0 ? to - at : size32;
    if (size < 8) return null;
    if (tag(at + 4, "moov") || tag(at + 4, "trak") || tag(at + 4, "mdia")) {
      const inner = mp4Rate(view, tag, at + 8, Math.min(to, at + size));
      if (inner) return inner;
    } else if (tag(at + 4, "hdlr")) {
      sound = tag(at + 16, "soun");
    } else if (tag(at + 4, "mdhd")) {
      scale = view.getUint32(at + (view.getUint8(at + 8) === 1 ? 28 : 20));
    }
    at += size;
  }
  return sound && scale ? scale : null;
}

/** Where the audio starts after a leading ID3v2 tag (its size is four 7-bit bytes, a footer adds 10). */
function id3Length(bytes: Uint8Array, tag: Tag): number {
  if (!tag(0, "ID3") || bytes.length < 10) return 0;
  const size = ((bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f);
  return 10 + size + (bytes[5] & 0x10 ? 10 : 0);
}

const MPEG_RATES = [44100, 48000, 32000];
const ADTS_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];
// How far into the audio a first frame header is looked for (some files carry junk before it).
const MPEG_SEARCH = 64 * 1024;

/** The rate of the first MPEG audio or ADTS frame header from `start` on. */
function mpegRate(bytes: Uint8Array, start: number): number | null {
  const end = Math.min(bytes.length - 3, start + MPEG_SEARCH);
  for (let at = start; at < end; at++) {
    if (bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) continue;
    const b1 = bytes[at + 1];
    const b2 = bytes[at + 2];
    const version = (b1 >> 3) & 3; // 0: 2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
    const layer = (b1 >> 1) & 3; // 0 in ADTS, else 4 - layer
    if ((b1 & 0xf6) === 0xf0) {
      const index = (b2 >> 2) & 0xf;
      if (index < ADTS_RATES.length) return ADTS_RATES[index];
    } else if (version !== 1 && layer !== 0 && b2 >> 4 !== 15 && ((b2 >> 2) & 3) !== 3) {
      return MPEG_RATES[(b2 >> 2) & 3] / (version === 3 ? 1 : version === 2 ? 2 : 4);
    }
  }
  return null;
}
