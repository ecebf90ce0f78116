import { describe, expect, it } from "vitest";
import { makeBuffer } from "./audioMath";
import { mixAndEncodeMp3, mixFileName, mixToChannels, MIX_RATE } from "./mix";

const tone = (seconds: number, value = 0.25, channels = 1) => {
  const b = makeBuffer(channels, Math.round(seconds * MIX_RATE), MIX_RATE);
  for (let c = 0; c < channels; c++) b.getChannelData(c).fill(value);
  return b;
};

describe("mix", () => {
  it.each([
    ["a 10 s voice-only mix", [4, 6], null, 0, 441000],
    ["30 s of music at 5 s under 10 s of voice", [10], 30, 5, 35 * MIX_RATE],
    ["music ending before the voice", [10], 2, 1, 10 * MIX_RATE],
  ])("%s", async (_name, voices, music, start, frames) => {
    const out = await mixToChannels({
      voices: voices.map((s) => tone(s)),
      voiceGain: 1,
      music: music ? tone(music, 0.5) : null,
      musicGain: 0.1,
      musicStart: start,
    });
    expect(out.left.length).toBe(frames);
  });

  it("places voices back to back, doubles a mono voice, adds the music scaled from its start", async () => {
    const out = await mixToChannels({
      voices: [tone(1, 0.2), tone(1, 0.4)],
      voiceGain: 0.5,
      music: tone(1, 0.5),
      musicGain: 0.1,
      musicStart: 1.5,
    });
    expect([out.left[10], out.right[10]]).toEqual([expect.closeTo(0.1), expect.closeTo(0.1)]);
    expect(out.left[MIX_RATE + 10]).toBeCloseTo(0.2);
    expect(out.left[Math.round(1.6 * MIX_RATE)]).toBeCloseTo(0.25);
    expect(out.left[Math.round(2.2 * MIX_RATE)]).toBeCloseTo(0.05);
    expect(out.duration).toBe(2.5);
  });

  it("a muted music track (gain 0) adds nothing but still sets the length", async () => {
    const out = await mixToChannels({ voices: [tone(1)], voiceGain: 1, music: tone(3, 0.9), musicGain: 0, musicStart: 0 });
    expect(out.left.length).toBe(3 * MIX_RATE);
    expect(out.left[2 * MIX_RATE]).toBe(0);
  });

  it("encodes 192 kbit/s stereo MP3 frames", async () => {
    const r = await mixAndEncodeMp3({ voices: [tone(1, 0.3, 2)], voiceGain: 1, music: null, musicGain: 0, musicStart: 0 });
    expect(r.duration).toBe(1);
    expect([r.sampleRate, r.bitRate, r.size]).toEqual([44100, 192, r.bytes.length]);
    // A frame header: sync, MPEG-1 Layer III, 192 kbit/s at 44.1 kHz, stereo.
    expect([r.bytes[0], r.bytes[1] & 0xfe, r.bytes[2] >> 4, (r.bytes[2] >> 2) & 3, r.bytes[3] >> 6]).toEqual([0xff, 0xfa, 0xb, 0, 0]);
    expect(r.size).toBeGreaterThan((192000 / 8) * 0.5);
    expect(r.blob.type).toBe("audio/mpeg");
  });

  it("fails when the encoder gives under 1000 bytes", async () => {
    await expect(
      mixAndEncodeMp3(
        { voices: [tone(0.1)], voiceGain: 1, music: null, musicGain: 0, musicStart: 0 },
        { encode: () => new Uint8Array(999) },
      ),
    ).rejects.toThrow("MP3 encoding failed: output too small (999 bytes)");
  });

  it("names the file from the local date and time", () => {
    expect(mixFileName(new Date(2026, 0, 2, 3, 4, 5))).toBe("voicelab_20260102_030405.mp3");
  });
});
