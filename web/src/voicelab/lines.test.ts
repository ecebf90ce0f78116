import { describe, expect, it } from "vitest";
import {
  fromSavedLine,
  isVoiced,
  lineFailureMessage,
  NOT_FOUND_MESSAGE,
  queueLimit,
  readiness,
  regenerationFileIndex,
  runFileIndexes,
  runLimited,
  splitScriptIntoLines,
  toSavedLine,
  type VoiceLabLine,
} from "./lines";

describe("splitScriptIntoLines", () => {
  it.each([
    ["One. Two! Three?\n\nFour", ["One.", "Two!", "Three?", "Four"]],
    ["It costs 3.5 dollars. Really", ["It costs 3.5 dollars.", "Really"]],
    ["  Wait...   what?  ", ["Wait...", "what?"]],
    ["first line\nsecond line", ["first line", "second line"]],
    ["   \n\t ", []],
  ])("%j", (script, lines) => {
    expect(splitScriptIntoLines(script)).toEqual(lines);
  });
});

describe("generation queue", () => {
  it.each([
    ["a shared-library voice", "owner-1", 5],
    ["any other voice", undefined, 8],
  ])("12 lines with %s never have more than %i calls outstanding", async (_name, owner, limit) => {
    expect(queueLimit(owner)).toBe(limit);
    let outstanding = 0;
    let most = 0;
    const done: number[] = [];
    const pending: (() => void)[] = [];
    const run = runLimited(Array.from({ length: 12 }, (_, i) => i), queueLimit(owner), (i) => {
      outstanding++;
      most = Math.max(most, outstanding);
      return new Promise<void>((resolve) =>
        pending.push(() => {
          outstanding--;
          done.push(i);
          resolve();
        }),
      );
    });
    // The wrapper answers one call at a time, oldest first, as calls pile up.
    while (done.length < 12) {
      await new Promise((r) => setTimeout(r, 0));
      pending.shift()?.();
    }
    await run;
    expect(most).toBe(limit);
    expect(done).toEqual([...Array(12).keys()]);
  });

  it("starts nothing new once cancelled and waits for the calls in flight", async () => {
    let cancelled = false;
    const started: number[] = [];
    await runLimited([0, 1, 2, 3, 4], 2, async (i) => {
      started.push(i);
      if (i === 1) cancelled = true;
      await new Promise((r) => setTimeout(r, 1));
    }, () => cancelled);
    expect(started).toEqual([0, 1]);
  });

  it("a failing line does not stop the run", async () => {
    const seen: number[] = [];
    await runLimited([0, 1, 2], 8, async (i) => {
      seen.push(i);
      if (i === 0) throw new Error("boom");
    });
    expect(seen).toEqual([0, 1, 2]);
  });
});

describe("line failures", () => {
  it.each([
    ["API error (404 Not Found): voice_not_found", NOT_FOUND_MESSAGE, true],
    [new Error("Session expired - please log in again"), "Session expired - please log in again", false],
    [{ code: 1 }, "Generation failed", false],
  ])("%j shows %j", (err, message, voiceNotFound) => {
    expect(lineFailureMessage(err)).toEqual({ message, voiceNotFound });
  });
});

const line = (audioPath: string | null): VoiceLabLine => ({
  id: "x", index: 0, text: "t", audioPath, isGenerating: false, isPlaying: false, error: null,
});

describe("regenerationFileIndex", () => {
  const s = "session_1";
  it.each([
    ["the line's own position when no other line lives there", [`/a/${s}_0.mp3`, `/a/${s}_1.mp3`], 1, 1],
    ["its own file when another line holds the position", [`/a/${s}_1.mp3`, `/a/${s}_0.mp3`, `/a/${s}_2.mp3`], 0, 1],
    ["a free number when another line holds the position", [`/a/${s}_1.mp3`, `/a/${s}_0.mp3`, null], 2, 2],
    ["the smallest number no other line holds", [null, `/a/${s}_0.mp3`, `/a/${s}_1.mp3`, `/a/${s}_3.mp3`], 0, 2],
    ["split halves keep their source file taken", [`split_/a/${s}_0.mp3`, `split_/a/${s}_0.mp3`, null], 0, 1],
    ["another session's files do not count", [`/a/session_9_0.mp3`, null], 1, 1],
  ])("%s", (_name, paths, position, expected) => {
    expect(regenerationFileIndex(paths.map(line), position, s)).toBe(expected);
  });

  it("a line between another line's file and its own takes a free number", () => {
    // Line 0 was moved down: its file _0 now sits at position 1, line 1's file _1 at position 0.
    const lines = [`/a/${s}_1.mp3`, `/a/${s}_0.mp3`].map(line);
    expect(regenerationFileIndex(lines, 1, s)).toBe(0);
  });
});

describe("runFileIndexes", () => {
  const s = "session_1";
  it.each([
    ["every line in its own place keeps its own file", [`/a/${s}_0.mp3`, `/a/${s}_1.mp3`, `/a/${s}_2.mp3`], [0, 1, 2], [0, 1, 2]],
    // Swapped lines: each new take replaces its own line's old file, never the other line's.
    ["swapped lines each write over their own file", [`/a/${s}_1.mp3`, `/a/${s}_0.mp3`, null], [0, 1, 2], [1, 0, 2]],
    // A free number given to an earlier line is not given again to the line at that position.
    // Line 0 (no file) is given 2, the first number no line names; line 2 may not write there too.
    ["a number given earlier in the run is not given twice", [null, `/a/${s}_0.mp3`, `/a/${s}_1.mp3`, null], [0, 2, 3], [2, 1, 3]],
    ["lines left out of the run keep their files taken", [`/a/${s}_2.mp3`, null, `/a/${s}_0.mp3`], [1, 2], [1, 0]],
  ])("%s", (_name, paths, positions, expected) => {
    expect(runFileIndexes(paths.map(line), positions, s)).toEqual(expected);
  });
});

describe("stored lines", () => {
  it("round-trips a voiced line", () => {
    const voiced: VoiceLabLine = {
      ...line("/a/s_0.mp3"),
      id: "line_1_0",
      duration: 1.5,
      waveform: { peaks: [0.1, 0.9], duration: 1.5 },
      alignment: { characters: ["a"], character_start_times_seconds: [0], character_end_times_seconds: [0.2] },
    };
    const back = fromSavedLine(JSON.parse(JSON.stringify(toSavedLine(voiced))), 0);
    expect(back).toEqual(voiced);
  });

  it.each([
    ["a bad waveform drops both", "{oops", '{"characters":[]}', undefined, null],
    ["a bad alignment drops only itself", '{"peaks":[1],"duration":1}', "{oops", { peaks: [1], duration: 1 }, null],
  ])("%s", (_name, waveform, alignment, w, a) => {
    const back = fromSavedLine({ text: "t", audio_path: null, waveform, alignment }, 3);
    expect(back.id).toBe("line_restored_3");
    expect(back.waveform).toEqual(w);
    expect(back.alignment).toEqual(a);
  });
});

describe("readiness", () => {
  const withClip = new Map([["c", {}]]);
  const noClip = new Map<string, unknown>();
  const make = (audioPath: string | null, error: string | null, isGenerating = false): VoiceLabLine =>
    ({ id: "c", index: 0, text: "t", audioPath, isGenerating, isPlaying: false, error });
  it.each([
    ["audio, no error", make("/a/s_0.mp3", null), noClip, true],
    ["audio, no error, clip decoded", make("/a/s_0.mp3", null), withClip, true],
    ["a take kept when voicing it again failed", make("/a/s_0.mp3", "API error (503 Service Unavailable)"), withClip, true],
    ["an error whose take is gone (its file unreadable)", make("/a/s_0.mp3", "Failed to read regenerated audio file"), noClip, false],
    ["no audio, an error", make(null, "Generation failed"), noClip, false],
    ["no audio", make(null, null), noClip, false],
    ["being voiced for the first time", make(null, null, true), noClip, false],
    ["being voiced again, the old take kept meanwhile", make("/a/s_0.mp3", null, true), withClip, true],
    ["a split half (audio in memory)", make("split_/a/s_0.mp3", null), withClip, true],
  ])("%s: voiced %s", (_name, l, clips, voiced) => {
    expect(isVoiced(l, clips)).toBe(voiced);
    // One line alone: ready exactly when it is voiced.
    expect(readiness([l], clips)).toEqual({ voiced: voiced ? 1 : 0, total: 1, ready: voiced });
  });

  it("is ready when every line is voiced, kept takes among them, and never with no lines", () => {
    const lines = ["a", "b", "c"].map((id, index): VoiceLabLine => ({ id, index, text: id, audioPath: `/a/s_${index}.mp3`, isGenerating: false, isPlaying: false, error: null }));
    const clips = new Map(lines.map((l) => [l.id, {}]));
    const kept = lines.map((l, i) => (i === 1 ? { ...l, error: "upstream unavailable" } : l));
    expect([readiness(lines, clips), readiness(kept, clips), readiness(kept, new Map([["a", {}], ["c", {}]])), readiness([], clips)]).toEqual([
      { voiced: 3, total: 3, ready: true },
      { voiced: 3, total: 3, ready: true },
      { voiced: 2, total: 3, ready: false },
      { voiced: 0, total: 0, ready: false },
    ]);
  });
});
