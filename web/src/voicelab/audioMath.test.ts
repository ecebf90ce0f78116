import { describe, expect, it } from "vitest";
import {
  audioBufferToWav,
  clampEdgeTrim,
  dbToGain,
  dbToSliderPercent,
  makeBuffer,
  moveClipTarget,
  peaksFromSamples,
  silenceTrimRange,
  sliderPercentToDb,
  sliderValue,
  splitLineText,
  trimmedAway,
  TRIM_THRESHOLDS,
  waveformPeakCount,
  wheelZoom,
  type PcmBuffer,
} from "./audioMath";

const RATE = 1000;

/** A mono buffer: `lead` seconds of silence, then `loud` seconds at 0.5, then `tail` seconds of silence. */
function speech(lead: number, loud: number, tail = 0, rate = RATE): PcmBuffer {
  const b = makeBuffer(1, Math.round((lead + loud + tail) * rate), rate);
  b.getChannelData(0).fill(0.5, Math.round(lead * rate), Math.round((lead + loud) * rate));
  return b;
}

describe("waveform peaks", () => {
  it.each([
    [0, 50],
    [0.5, 50],
    [1.01, 51],
    [12, 600],
    [30, 1500],
    [120, 1500],
  ])("waveformPeakCount(%f) = %i", (duration, count) => {
    expect(waveformPeakCount(duration)).toBe(count);
  });

  it("normalises to the loudest smoothed bucket and floors quiet buckets at 0.08", () => {
    const samples = new Float32Array(400);
    samples.fill(0.2, 200, 300); // bucket 2 of 4 loud, 3 x RMS = 0.6
    const peaks = peaksFromSamples(samples, 4);
    expect(peaks).toHaveLength(4);
    expect(peaks[2]).toBeCloseTo(1.0);
    // Neighbours take 0.2 of the loud bucket: 0.12 / 0.36 * 0.9 + 0.1.
    expect(peaks[1]).toBeCloseTo((0.12 / 0.36) * 0.9 + 0.1);
    expect(peaks[3]).toBeCloseTo((0.12 / 0.36) * 0.9 + 0.1);
    expect(peaks[0]).toBeCloseTo(0.1);
  });

  it("keeps a silent clip above the floor", () => {
    expect(peaksFromSamples(new Float32Array(100), 10)).toEqual(new Array(10).fill(0.1));
  });
});

describe("volume mapping", () => {
  it.each([
    [0, -40, 0],
    [50, -20, 0.1],
    [100, 0, 1],
  ])("slider %i is %f dB and gain %f", (percent, db, gain) => {
    expect(sliderPercentToDb(percent)).toBe(db);
    expect(dbToSliderPercent(db)).toBe(percent);
    expect(dbToGain(db)).toBeCloseTo(gain, 10);
  });

  it.each([
    [0.5, 0.7, 1.2, 0.95],
    [-0.2, 0.7, 1.2, 0.7],
    [1.4, 0, 1, 1],
    [0.3333, 0, 1, 0.33],
  ])("a pointer at %f of the track on %f..%f gives %f", (fraction, min, max, value) => {
    expect(sliderValue(fraction, min, max, 0.01)).toBe(value);
  });
});

describe("Ctrl + wheel zoom", () => {
  it.each([
    [80, 100, 64],
    [80, -100, 96],
    [6, 500, 5],
    [450, -1000, 500],
  ])("zoom %f with delta %f gives %f", (zoom, delta, next) => {
    expect(wheelZoom(zoom, delta)).toBeCloseTo(next);
  });
});

describe("moveClip", () => {
  it.each([
    ["the third of four 2 s clips to 0.5 s goes first", [2, 2, 2, 2], 2, 0.5, 0],
    ["the first clip dragged past the third midpoint lands after it", [2, 2, 2, 2], 0, 4.5, 2],
    ["a clip dragged to the end", [2, 2, 2, 2], 1, 100, 3],
    ["a small drag keeps its place", [2, 2, 2, 2], 2, 3.9, null],
    ["just past its own end keeps its place", [2, 2, 2, 2], 1, 2.5, null],
    ["clips without a duration count as 0", [2, 0, 2], 2, 0.5, 0],
  ])("%s", (_name, durations, position, start, target) => {
    expect(moveClipTarget(durations, position, start)).toBe(target);
  });
});

describe("edge trims", () => {
  it.each([
    [5, 2, 0, 1.99],
    [-1, 2, 0, 0],
    [0.5, 2, 0.3, 0.5],
  ])("value %f on %f s with the other edge at %f clamps to %f", (value, untrimmed, other, clamped) => {
    expect(clampEdgeTrim(value, untrimmed, other)).toBeCloseTo(clamped, 10);
  });

  it("a trim leaving 0.01 s or less removes the clip", () => {
    const start = clampEdgeTrim(5, 2, 0);
    expect(trimmedAway(2, start, 0)).toBe(true);
    expect(trimmedAway(2, 1.9, 0.08)).toBe(false);
  });
});

describe("trimSilence", () => {
  it.each([
    ["a 0.07 s lead-in stays (only 0.04 s would go)", 0.07, null],
    ["a 0.1 s lead-in loses 0.07 s", 0.1, { start: 70, end: 1100 }],
  ])("%s", (_name, lead, range) => {
    expect(silenceTrimRange(speech(lead, 1), TRIM_THRESHOLDS.natural)).toEqual(range);
  });

  it("trims a long tail down to the margin", () => {
    expect(silenceTrimRange(speech(0, 1, 0.5), TRIM_THRESHOLDS.natural)).toEqual({ start: 0, end: 1029 });
  });
});

describe("audioBufferToWav", () => {
  it("writes the RIFF header and interleaved, clamped 16-bit samples", () => {
    const b = makeBuffer(2, 3, 8000);
    b.getChannelData(0).set([1, -1, 0.5]);
    b.getChannelData(1).set([2, -2, -0.5]);
    const wav = new DataView(audioBufferToWav(b));
    const text = (o: number) => String.fromCharCode(...[0, 1, 2, 3].map((i) => wav.getUint8(o + i)));
    expect([text(0), text(8), text(12), text(36)]).toEqual(["RIFF", "WAVE", "fmt ", "data"]);
    expect(wav.byteLength).toBe(44 + 12);
    expect(wav.getUint32(4, true)).toBe(36 + 12);
    expect([wav.getUint32(16, true), wav.getUint16(20, true), wav.getUint16(22, true)]).toEqual([16, 1, 2]);
    expect([wav.getUint32(24, true), wav.getUint32(28, true), wav.getUint16(32, true), wav.getUint16(34, true)]).toEqual([
      8000, 32000, 4, 16,
    ]);
    expect(wav.getUint32(40, true)).toBe(12);
    const samples = [0, 1, 2, 3, 4, 5].map((i) => wav.getInt16(44 + i * 2, true));
    expect(samples).toEqual([32767, 32767, -32768, -32768, 16383, -16384]);
  });
});

describe("clip split text", () => {
  const alignment = {
    characters: [..."Hello big world"],
    character_start_times_seconds: [..."Hello big world"].map((_, i) => i * 0.1),
    character_end_times_seconds: [..."Hello big world"].map((_, i) => (i + 1) * 0.1),
  };

  it("breaks at the blank before the split point and shifts the second alignment", () => {
    const r = splitLineText("Hello big world", alignment, 0.75); // 7 characters end by 0.75 s: "Hello b"
    expect([r.first, r.second]).toEqual(["Hello", "big world"]);
    expect(r.firstAlignment?.characters.join("")).toBe("Hello b");
    expect(r.secondAlignment?.character_start_times_seconds[0]).toBeCloseTo(0.7 - 0.75);
  });

  it("looks forward when no blank lies before the split point", () => {
    const r = splitLineText("Hello big world", alignment, 0.3);
    expect([r.first, r.second]).toEqual(["Hello", "big world"]);
  });

  it("keeps the whole text on the first half without an alignment", () => {
    expect(splitLineText("Hello", null, 0.3)).toMatchObject({ first: "Hello", second: "", firstAlignment: null });
  });
});
