import { describe, expect, it, vi } from "vitest";
import { makeBuffer } from "./audioMath";
import { MIX_RATE, resampleBuffer } from "./mix";
import { addResampled, convertRequest, sourceSpan, type ResampleReply, type ResampleRequest } from "./resample";

/** A sine of `hz` at `rate` for `seconds`, amplitude 0.5. */
const sine = (hz: number, rate: number, seconds: number) => {
  const b = makeBuffer(1, Math.round(seconds * rate), rate);
  b.getChannelData(0).forEach((_, i, d) => (d[i] = 0.5 * Math.sin((2 * Math.PI * hz * i) / rate)));
  return b;
};

/** The level of `hz` in one second of `samples` from `from` on (whole cycles of every tone here), in dB. */
function levelDb(samples: Float32Array, from: number, hz: number): number {
  const n = MIX_RATE;
  let re = 0;
  let im = 0;
  for (let i = 0; i < n; i++) {
    const phase = (2 * Math.PI * hz * i) / MIX_RATE;
    re += samples[from + i] * Math.cos(phase);
    im += samples[from + i] * Math.sin(phase);
  }
  return 20 * Math.log10((2 * Math.hypot(re, im)) / n);
}

describe("resampling a source to the mix's rate", () => {
  // Where linear interpolation between samples puts an alias (48 kHz - f, folded at 44.1 kHz) or an
  // image (22.05 kHz - f): it left the first two 17 and 8 dB below their tones.
  it.each([
    ["a 15 kHz tone at 48 kHz", 48000, 15000, 11100],
    ["a 9 kHz tone at 22.05 kHz", 22050, 9000, 13050],
    ["an 18 kHz tone at 48 kHz", 48000, 18000, 14100],
  ])("%s keeps its level, with its alias 60 dB below it", async (_name, rate, hz, alias) => {
    const out = (await resampleBuffer(sine(hz, rate, 2), MIX_RATE)).getChannelData(0);
    const tone = levelDb(out, MIX_RATE / 2, hz);
    expect(tone).toBeCloseTo(20 * Math.log10(0.5), 1);
    expect(levelDb(out, MIX_RATE / 2, alias) - tone).toBeLessThan(-60);
  });

  it("takes out what lies above the mix's Nyquist frequency instead of folding it back", async () => {
    // 23 kHz at 48 kHz would fold to 21.1 kHz.
    const out = (await resampleBuffer(sine(23000, 48000, 2), MIX_RATE)).getChannelData(0);
    expect(levelDb(out, MIX_RATE / 2, 21100)).toBeLessThan(20 * Math.log10(0.5) - 60);
  });

  it("gives ceil(duration x 44100) frames per channel, and a buffer at the rate is itself", async () => {
    const stereo = makeBuffer(2, 11025, 22050);
    stereo.getChannelData(0).fill(0.25);
    stereo.getChannelData(1).fill(-0.5);
    const out = await resampleBuffer(stereo, MIX_RATE);
    expect([out.length, out.sampleRate, out.numberOfChannels]).toEqual([22050, MIX_RATE, 2]);
    // A steady level passes as it is, each channel its own.
    expect([out.getChannelData(0)[11025], out.getChannelData(1)[11025]]).toEqual([expect.closeTo(0.25, 3), expect.closeTo(-0.5, 3)]);
    expect(await resampleBuffer(out, MIX_RATE)).toBe(out);
  });

  it("converts a buffer longer than one piece as one pass over it would", async () => {
    // 6 s: the conversion goes in pieces of some 5 s, the page's other work let in between.
    const source = sine(440, 48000, 6);
    const out = await resampleBuffer(source, MIX_RATE);
    const whole = new Float32Array(out.length);
    addResampled(source.getChannelData(0), source.getChannelData(0), whole, new Float32Array(out.length), out.length, 0, 48000, MIX_RATE, 1);
    const got = out.getChannelData(0);
    expect([got.length, got.findIndex((v, i) => v !== whole[i])]).toEqual([whole.length, -1]);
  });
});

describe("converting a window of the source", () => {
  // 0.5 s of a noisy stereo source at 48 kHz, output frames [skip, skip + n) from the window sourceSpan gives.
  const source = (rate: number) => {
    const b = makeBuffer(2, rate / 2, rate);
    let seed = 7;
    for (const c of [0, 1]) b.getChannelData(c).forEach((_, i, d) => (d[i] = ((seed = (seed * 16807) % 2147483647) / 2147483647 - 0.5) * 0.8));
    return b;
  };
  it.each([
    ["the first frames", 48000, 0, 500, false],
    ["the middle", 48000, 9000, 4000, false],
    ["the last frames, past the source's end", 48000, 21500, 700, false],
    ["a mono source", 48000, 3000, 2000, true],
    ["an upsampled voice", 24000, 5000, 3000, false],
  ])("%s come out as from the whole source", (_name, rate, skip, n, mono) => {
    const b = source(rate);
    const l = b.getChannelData(0);
    const r = mono ? l : b.getChannelData(1);
    const whole = [new Float32Array(n), new Float32Array(n)];
    addResampled(l, r, whole[0], whole[1], n, skip, rate, MIX_RATE, 1);
    const [from, to] = sourceSpan(skip, n, rate, MIX_RATE, l.length);
    const reply = convertRequest({
      id: 1,
      l: l.slice(from, to),
      r: mono ? null : r.slice(from, to),
      left: new Float32Array(n).fill(9),
      right: mono ? null : new Float32Array(n).fill(9),
      origin: from,
      total: l.length,
      skip,
      fromRate: rate,
      toRate: MIX_RATE,
    });
    expect(reply.left).toEqual(whole[0]);
    expect(reply.right ?? reply.left).toEqual(whole[1]);
  });
});

describe("resampling in the page's workers", () => {
  // A worker run in this thread: what the worker script does with each message, once the caller has gone on.
  class InThreadWorker {
    static failing = false;
    static posts = 0;
    static started = 0;
    static ended = 0;
    constructor() {
      InThreadWorker.started++;
    }
    onmessage: ((e: { data: ResampleReply }) => void) | null = null;
    onerror: ((e: { preventDefault(): void }) => void) | null = null;
    postMessage(data: ResampleRequest) {
      InThreadWorker.posts++;
      queueMicrotask(() => {
        if (InThreadWorker.failing) this.onerror?.({ preventDefault() {} });
        else this.onmessage?.({ data: convertRequest(data) });
      });
    }
    terminate() {
      InThreadWorker.ended++;
    }
  }

  const music = () => {
    const b = makeBuffer(2, 48000 * 3, 48000);
    b.getChannelData(0).forEach((_, i, d) => (d[i] = 0.5 * Math.sin(i * 0.05) + 0.2 * Math.sin(i * 2.9)));
    b.getChannelData(1).forEach((_, i, d) => (d[i] = 0.4 * Math.cos(i * 0.031)));
    return b;
  };
  const onThisThread = (b: ReturnType<typeof music>) => {
    const n = Math.ceil(b.duration * MIX_RATE);
    const out = [new Float32Array(n), new Float32Array(n)];
    addResampled(b.getChannelData(0), b.getChannelData(1), out[0], out[1], n, 0, 48000, MIX_RATE, 1);
    return out;
  };

  it.each([
    ["the workers convert a source", false],
    ["a failing worker leaves the source to the page's thread, which converts it", true],
  ])("%s bit for bit as the page's thread alone would", async (_name, failing) => {
    vi.resetModules();
    vi.stubGlobal("Worker", InThreadWorker);
    vi.stubGlobal("navigator", { ...navigator, hardwareConcurrency: 3 });
    InThreadWorker.failing = failing;
    InThreadWorker.posts = 0;
    const { resampleBuffer: inWorkers } = await import("./mix");
    const b = music();
    const out = await inWorkers(b, MIX_RATE);
    const expected = onThisThread(b);
    const firstDifference = (c: number) => out.getChannelData(c).findIndex((v, i) => v !== expected[c][i]);
    expect([out.length, firstDifference(0), firstDifference(1)]).toEqual([expected[0].length, -1, -1]);
    // 3 s at 44.1 kHz go out in ranges of at most 32768 frames: 5, all in the first wave.
    expect(InThreadWorker.posts).toBe(5);
  });

  it("gives the mix of sources the workers converted first bit for bit as the page's thread alone", async () => {
    const voice = sine(300, 24000, 2);
    const input = () => ({ voices: [voice, sine(500, MIX_RATE, 1), voice], voiceGain: 0.8, music: music(), musicGain: 0.1, musicStart: 0.5 });
    vi.resetModules();
    vi.stubGlobal("Worker", undefined);
    const alone = await (await import("./mix")).mixToChannels(input());
    vi.resetModules();
    vi.stubGlobal("Worker", InThreadWorker);
    vi.stubGlobal("navigator", { ...navigator, hardwareConcurrency: 3 });
    Object.assign(InThreadWorker, { failing: false, posts: 0 });
    const shared = await (await import("./mix")).mixToChannels(input());
    const firstDifference = (a: Float32Array, b: Float32Array) => a.findIndex((v, i) => v !== b[i]);
    expect([shared.left.length, firstDifference(shared.left, alone.left), firstDifference(shared.right, alone.right)]).toEqual([
      alone.left.length,
      -1,
      -1,
    ]);
    // The voice used twice is converted once (88200 frames: 3 ranges), the music in 5.
    expect(InThreadWorker.posts).toBe(8);
  });

  it("lets the workers go once nothing has converted for 10 s, and starts them again for the next", async () => {
    vi.resetModules();
    vi.stubGlobal("Worker", InThreadWorker);
    vi.stubGlobal("navigator", { ...navigator, hardwareConcurrency: 3 });
    Object.assign(InThreadWorker, { failing: false, started: 0, ended: 0 });
    const { resampleBuffer: inWorkers } = await import("./mix");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      await inWorkers(music(), MIX_RATE);
      vi.advanceTimersByTime(9000);
      expect([InThreadWorker.started, InThreadWorker.ended]).toEqual([3, 0]);
      vi.advanceTimersByTime(1000);
      expect([InThreadWorker.started, InThreadWorker.ended]).toEqual([3, 3]);
    } finally {
      vi.useRealTimers();
    }
    const again = await inWorkers(music(), MIX_RATE);
    expect([InThreadWorker.started, again.getChannelData(0)]).toEqual([6, onThisThread(music())[0]]);
  });
});
