// @vitest-environment node
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { audioFileRate } from "./audioFileRate";

// Real files made by sox and lame (a tenth of a second of a tone), and, for the formats neither
// writes, headers put together byte by byte as the formats lay them out.

const dir = mkdtempSync(path.join(tmpdir(), "qv-rate-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

function made(command: string, args: string[], file: string): Uint8Array {
  const run = spawnSync(command, args);
  if (run.status !== 0) throw new Error(`${command} failed: ${run.error?.message ?? run.stderr.toString()}`);
  return readFileSync(path.join(dir, file));
}

/** `file` in the format its extension names, at `rate`, by sox. */
const sox = (file: string, rate: number, ...format: string[]) =>
  made("sox", ["-n", "-r", String(rate), "-c", "2", ...format, path.join(dir, file), "synth", "0.1", "sine", "1000"], file);

/** An MP3 at `rate` (lame's own choice of MPEG version), with an ID3v2 tag in front. */
function mp3(rate: number): Uint8Array {
  const wav = `tone-${rate}.wav`;
  sox(wav, rate);
  return made("lame", ["--silent", "--id3v2-only", "--tt", "A title", path.join(dir, wav), path.join(dir, `tone-${rate}.mp3`)], `tone-${rate}.mp3`);
}

const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
const u32 = (n: number) => [n >>> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
const box = (type: string, ...content: number[][]) => {
  const body = content.flat();
  return [...u32(8 + body.length), ...ascii(type), ...body];
};
/** A media header (version 0) with `scale`, and a handler of `kind`. */
const media = (kind: string, scale: number) =>
  box("mdia", box("mdhd", [0, 0, 0, 0], u32(0), u32(0), u32(scale), u32(scale)), box("hdlr", [0, 0, 0, 0], u32(0), ascii(kind), u32(0), u32(0), u32(0), [0]));
/** An M4A whose video track comes first: the sound track's time scale is the rate. */
const m4a = new Uint8Array([
  ...box("ftyp", ascii("M4A "), u32(0)),
  ...box("mdat", [1, 2, 3, 4]),
  ...box("moov", box("trak", media("vide", 90000)), box("trak", media("soun", 88200))),
]);
/** An ADTS frame header: MPEG-4 AAC LC, rate index 0 (96 kHz), stereo. */
const adts = new Uint8Array([0xff, 0xf1, 0x40, 0x80, 0x00, 0x1f, 0xfc]);
/** An Ogg page whose one packet is Opus's identification header (input rate 44.1 kHz, decoded at 48 kHz). */
const opus = new Uint8Array([...ascii("OggS"), 0, 2, ...new Array(20).fill(0), 1, 19, ...ascii("OpusHead"), 1, 2, 0, 0, 0x44, 0xac, 0, 0, 0, 0, 0]);

describe("the sample rate an audio file states", () => {
  it.each([
    ["a 16-bit WAV at 96 kHz", () => sox("a.wav", 96000), 96000],
    ["a 24-bit WAV at 192 kHz", () => sox("b.wav", 192000, "-b", "24"), 192000],
    ["a FLAC at 88.2 kHz", () => sox("c.flac", 88200), 88200],
    ["an Ogg Vorbis at 48 kHz", () => sox("d.ogg", 48000), 48000],
    ["an Ogg Opus", () => opus, 48000],
    ["an MPEG-1 MP3 at 48 kHz behind an ID3v2 tag", () => mp3(48000), 48000],
    ["an MPEG-2 MP3 at 24 kHz behind an ID3v2 tag", () => mp3(24000), 24000],
    ["an AAC stream (ADTS) at 96 kHz", () => adts, 96000],
    ["an M4A at 88.2 kHz", () => m4a, 88200],
  ])("%s", (_name, file, rate) => {
    expect(audioFileRate(file())).toBe(rate);
  });

  it("is null for bytes of no audio format and for a header cut short", () => {
    const cut = sox("e.wav", 96000).subarray(0, 26);
    expect([audioFileRate(new TextEncoder().encode("MP3:voice:Hello there")), audioFileRate(cut), audioFileRate(m4a.subarray(0, 60))]).toEqual([null, null, null]);
  });
});
