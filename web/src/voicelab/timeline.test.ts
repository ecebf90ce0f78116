import { beforeEach, describe, expect, it, vi } from "vitest";
import { makeBuffer } from "./audioMath";
import { newLine } from "./lines";
import { getState, resetStoreForTests, setState } from "./store";
import { moveClip, splitClip, trimClipEdge, trimSilence, undoTimeline } from "./timeline";

const RATE = 1000;

/** Four voiced 2 s lines "a".."d" whose buffers are loud from `lead` seconds on. */
function seed(lead = 0) {
  const lines = ["a", "b", "c", "d"].map((text, i) => ({ ...newLine(text, i, 1), audioPath: `/x/s_${i}.mp3`, duration: 2 }));
  const buffers = new Map(
    lines.map((l) => {
      const b = makeBuffer(1, 2 * RATE, RATE);
      b.getChannelData(0).fill(0.5, Math.round(lead * RATE));
      return [l.id, b] as const;
    }),
  );
  setState({ lines, buffers, untrimmed: new Map(buffers), undoStack: [] });
}

const texts = () => getState().lines.map((l) => l.text);

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  resetStoreForTests();
});

describe("timeline edits", () => {
  it("a clip drag moves once, at release, with one undo step; undo puts it back", () => {
    seed();
    moveClip(getState().lines[2].id, 0.5);
    expect(texts()).toEqual(["c", "a", "b", "d"]);
    expect(getState().lines.map((l) => l.index)).toEqual([0, 1, 2, 3]);
    expect(getState().undoStack).toHaveLength(1);
    undoTimeline();
    expect(texts()).toEqual(["a", "b", "c", "d"]);
  });

  it("undo brings the clips back but not a line's playing or voicing of then: no label outlives its line", () => {
    seed();
    const [a, b] = getState().lines;
    setState((s) => ({ lines: s.lines.map((l) => (l.id === a.id ? { ...l, isPlaying: true } : l)) }));
    moveClip(getState().lines[2].id, 0.5);
    // a's playback ends, b is voiced again; then the move is undone
    setState((s) => ({ lines: s.lines.map((l) => ({ ...l, isPlaying: false, isGenerating: l.id === b.id })) }));
    undoTimeline();
    expect(texts()).toEqual(["a", "b", "c", "d"]);
    expect(getState().lines.map((l) => [l.isPlaying, l.isGenerating])).toEqual([[false, false], [false, true], [false, false], [false, false]]);
  });

  it("a release near the clip's own place leaves no undo step", () => {
    seed();
    moveClip(getState().lines[1].id, 2.4);
    expect(texts()).toEqual(["a", "b", "c", "d"]);
    expect(getState().undoStack).toHaveLength(0);
  });

  it("an edge trim leaving 0.01 s or less deletes the clip; a smaller one shortens it", () => {
    seed();
    const [first] = getState().lines;
    trimClipEdge(first.id, "end", 0.5);
    expect(getState().lines[0]).toMatchObject({ duration: 1.5, trimEnd: 0.5, originalDuration: 2 });
    trimClipEdge(first.id, "start", 1.2);
    expect(getState().lines[0]).toMatchObject({ duration: expect.closeTo(0.3, 5), trimStart: 1.2, trimEnd: 0.5 });
    // Dragged past the end: clamped to leave 0.01 s, which removes the clip.
    trimClipEdge(first.id, "start", 10);
    expect(texts()).toEqual(["b", "c", "d"]);
  });

  it("trimming silence shortens the clips with a long lead-in and counts them", async () => {
    seed(0.5);
    await trimSilence();
    expect(getState().lines.map((l) => l.duration)).toEqual([1.53, 1.53, 1.53, 1.53]);
    expect(getState().status).toEqual({ type: "success", text: "Trimmed silence from 4 lines" });
    expect(getState().undoStack).toHaveLength(1);
  });

  it("a split in sound makes two lines sharing the split_ path; a split in trailing silence only cuts", () => {
    seed();
    const id = getState().lines[0].id;
    splitClip(id, 0.8);
    expect(getState().lines.map((l) => [l.text, l.audioPath, l.duration])).toEqual([
      ["a", "split_/x/s_0.mp3", 0.8],
      ["", "split_/x/s_0.mp3", 1.2],
      ["b", "/x/s_1.mp3", 2],
      ["c", "/x/s_2.mp3", 2],
      ["d", "/x/s_3.mp3", 2],
    ]);
    const quiet = getState().lines[2];
    getState().buffers.get(quiet.id)!.getChannelData(0).fill(0, 1200);
    splitClip(quiet.id, 1.5);
    expect(getState().lines[2]).toMatchObject({ text: "b", duration: 1.5, audioPath: "/x/s_1.mp3" });
    expect(getState().lines).toHaveLength(5);
  });
});
