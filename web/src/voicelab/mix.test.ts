import { describe, expect, it } from "vitest";
import { installFakeShell } from "../platform/testing/fakeShell";
import { makeBuffer, toInt16 } from "./audioMath";
import { mixAndEncodeMp3, mixFileName, mixToChannels, MIX_RATE, toInterleavedInt16 } from "./mix";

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

  it("a voice of another rate lasts its own duration in the mix, at its own level", async () => {
    // 0.5 s at 22050 Hz (how it is resampled: resample.test.ts)
    const voice = makeBuffer(2, 11025, 22050);
    voice.getChannelData(0).fill(0.25);
    voice.getChannelData(1).fill(-0.5);
    const mixed = await mixToChannels({ voices: [voice, tone(1)], voiceGain: 1, music: null, musicGain: 0, musicStart: 0 });
    expect(mixed.left.length).toBe(22050 + MIX_RATE);
    expect([mixed.left[11025], mixed.right[11025], mixed.left[22050 + 11025]]).toEqual([expect.closeTo(0.25, 3), expect.closeTo(-0.5, 3), 0.25]);
  });

  it("writes each sample as toInt16 does, interleaved left then right", () => {
    const values = [-2, -1, -0.99999, -0.5, -1e-9, -0, 0, 1e-9, 0.25, 0.5, 0.99999, 1, 3, Number.NaN];
    const left = Float32Array.from(values);
    const right = Float32Array.from(values.map((v) => -v));
    const out = toInterleavedInt16(left, right);
    expect(Array.from(out)).toEqual(values.flatMap((_, i) => [toInt16(left[i]) | 0, toInt16(right[i]) | 0]));
  });

  it("leaves out the part of the music that starts before the mix", async () => {
    const ramp = makeBuffer(1, MIX_RATE, MIX_RATE);
    ramp.getChannelData(0).forEach((_, i, d) => (d[i] = i / MIX_RATE));
    const out = await mixToChannels({ voices: [tone(1, 0)], voiceGain: 1, music: ramp, musicGain: 1, musicStart: -0.5 });
    expect(out.left.length).toBe(MIX_RATE);
    expect([out.left[0], out.right[MIX_RATE / 2 - 1], out.left[MIX_RATE / 2]]).toEqual([0.5, expect.closeTo(1 - 1 / MIX_RATE, 6), 0]);
  });

  it("a muted music track (gain 0) adds nothing but still sets the length", async () => {
    const out = await mixToChannels({ voices: [tone(1)], voiceGain: 1, music: tone(3, 0.9), musicGain: 0, musicStart: 0 });
    expect(out.left.length).toBe(3 * MIX_RATE);
    expect(out.left[2 * MIX_RATE]).toBe(0);
  });

  it("sends the mix to encode_mp3 as raw interleaved little-endian 16-bit stereo and answers its MP3 bytes", async () => {
    const mp3 = Uint8Array.from({ length: 1200 }, (_, i) => i % 251);
    const sent: Uint8Array[] = [];
    const shell = installFakeShell({
      encode_mp3: ({ pcm }) => {
        sent.push(pcm as Uint8Array);
        return mp3;
      },
    });
    try {
      const voice = tone(1, 0.5, 2);
      voice.getChannelData(1).fill(-1);
      const r = await mixAndEncodeMp3({ voices: [voice], voiceGain: 1, music: null, musicGain: 0, musicStart: 0 });
      const pcm = Buffer.from(sent[0].buffer, sent[0].byteOffset, sent[0].byteLength);
      expect(pcm.length).toBe(MIX_RATE * 4);
      // left 0.5 -> 16383, right -1 -> -32768, frame after frame
      expect([pcm.readInt16LE(0), pcm.readInt16LE(2), pcm.readInt16LE(4 * (MIX_RATE - 1)), pcm.readInt16LE(4 * MIX_RATE - 2)]).toEqual([16383, -32768, 16383, -32768]);
      expect(Array.from(r.bytes)).toEqual(Array.from(mp3));
      expect([r.duration, r.sampleRate, r.bitRate, r.size]).toEqual([1, 44100, 192, 1200]);
      expect(r.blob.type).toBe("audio/mpeg");
    } finally {
      shell.uninstall();
    }
  });

  // A mix longer than a piece (192 MP3 frames) goes to the encoder piece by piece as it is mixed. The
  // music at 48 kHz is resampled, twice per case: a generous deadline.
  describe("a long mix in pieces", { timeout: 30_000 }, () => {
    const input = () => {
      const ramp = makeBuffer(2, 12 * 48000, 48000);
      ramp.getChannelData(0).forEach((_, i, d) => (d[i] = Math.sin(i / 50)));
      ramp.getChannelData(1).forEach((_, i, d) => (d[i] = Math.cos(i / 70)));
      return { voices: [tone(2, 0.3), tone(2.5, -0.2, 2)], voiceGain: 0.8, music: ramp, musicGain: 0.5, musicStart: 1.25 };
    };

    it("sends every sample of the mix once, frame-aligned pieces, the last with the finish, and answers the finish's bytes", async () => {
      const mp3 = Uint8Array.from({ length: 1500 }, (_, i) => i % 241);
      const pieces: { cmd: string; at: number; pcm: Uint8Array }[] = [];
      const piece = (cmd: string) => ({ session, at, pcm }: Record<string, unknown>) => {
        expect(session).toBe(7);
        pieces.push({ cmd, at: at as number, pcm: pcm as Uint8Array });
        return cmd === "encode_mp3_finish" ? mp3 : null;
      };
      const shell = installFakeShell({
        encode_mp3_start: () => ({ session: 7 }),
        encode_mp3_append: piece("encode_mp3_append"),
        encode_mp3_finish: piece("encode_mp3_finish"),
      });
      try {
        const r = await mixAndEncodeMp3(input());
        const { left, right, duration } = await mixToChannels(input());
        const whole = new Uint8Array(toInterleavedInt16(left, right).buffer);
        pieces.sort((a, b) => a.at - b.at);
        expect(pieces.map((p) => p.at)).toEqual([0, 1, 2].map((k) => k * 192 * 1152));
        expect(pieces.map((p) => p.cmd)).toEqual(["encode_mp3_append", "encode_mp3_append", "encode_mp3_finish"]);
        const sent = new Uint8Array(whole.length);
        for (const p of pieces) sent.set(p.pcm, p.at * 4);
        expect(pieces.reduce((n, p) => n + p.pcm.length, 0)).toBe(whole.length);
        expect(Buffer.from(sent).equals(Buffer.from(whole))).toBe(true);
        expect(Array.from(r.bytes)).toEqual(Array.from(mp3));
        expect([r.duration, r.size]).toEqual([duration, 1500]);
        expect(shell.calls.map((c) => c.cmd)).not.toContain("encode_mp3");
      } finally {
        shell.uninstall();
      }
    });

    it.each([
      ["a piece", { encode_mp3_append: ({ at }: Record<string, unknown>) => (at === 221184 ? Promise.reject("MP3 encoding 3: the piece at sample frame 221184 covers samples already given") : null) }, "MP3 encoding 3: the piece at sample frame 221184 covers samples already given"],
      ["the finish", { encode_mp3_finish: () => Promise.reject("PCM too large: about 9 bytes, at most 8") }, "PCM too large: about 9 bytes, at most 8"],
      ["the start", { encode_mp3_start: () => Promise.reject("Too many MP3 encodings open at once (at most 4)") }, "Too many MP3 encodings open at once (at most 4)"],
    ])("rejects with the encoder's text when %s is refused, and ends the encoding", async (_what, handlers, error) => {
      const shell = installFakeShell({ encode_mp3_start: () => ({ session: 3 }), encode_mp3_append: () => null, encode_mp3_cancel: () => null, ...handlers });
      try {
        await expect(mixAndEncodeMp3(input())).rejects.toBe(error);
        const cancels = shell.calls.filter((c) => c.cmd === "encode_mp3_cancel").map((c) => c.args);
        expect(cancels).toEqual(shell.calls.some((c) => c.cmd === "encode_mp3_append") ? [{ session: 3 }] : []);
      } finally {
        shell.uninstall();
      }
    });
  });

  it("rejects with the encoder's error text", async () => {
    const shell = installFakeShell({ encode_mp3: () => Promise.reject("PCM too large: about 1 bytes, at most 0") });
    try {
      await expect(mixAndEncodeMp3({ voices: [tone(0.5)], voiceGain: 1, music: null, musicGain: 0, musicStart: 0 })).rejects.toBe(
        "PCM too large: about 1 bytes, at most 0",
      );
    } finally {
      shell.uninstall();
    }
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
