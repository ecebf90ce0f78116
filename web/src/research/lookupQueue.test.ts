import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChannelRow, ViewStatsEntry } from "../data";
import type { LookupFailure } from "./lookupNotice";
import { LookupQueue } from "./lookupQueue";

const PAUSE = 400;

// the queue reads a channel's id and handle only
const channel = (id: string) => ({ id, custom_url: `@${id}` }) as ChannelRow;

const entries = (views: number): ViewStatsEntry[] => [
  { date: "2026-01-01", subscriberCount: null, subscriberCountDelta: null, viewCount: null, viewCountDelta: views, videoCount: null, videoCountDelta: null, isToday: null },
];

/**
 * A queue on the test's clock whose lookups take `takes[handle]` ms and then answer, or fail when the
 * handle is in `failing`; it logs when each lookup starts and what it hands on.
 */
function queueOnTheClock(takes: Record<string, number>, failing = new Set<string>()) {
  const log: string[] = [];
  const at = () => Date.now();
  const queue = new LookupQueue({
    pauseMs: PAUSE,
    lookup: (handle) => {
      log.push(`${at()} ask ${handle}`);
      return new Promise((resolve, reject) =>
        setTimeout(() => (failing.has(handle) ? reject(`${handle} failed`) : resolve(entries(takes[handle] ?? 0))), takes[handle] ?? 0),
      );
    },
    answered: (id) => void log.push(`${at()} answer ${id}`),
    failed: async (id): Promise<LookupFailure> => {
      log.push(`${at()} failure ${id}`);
      return { error: `${id} failed`, shown: null };
    },
  });
  return { queue, log };
}

describe("the view history lookup queue", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => vi.useRealTimers());

  it("looks channels up one at a time, each a pause after the previous one ended, and hands each answer on as it arrives", async () => {
    const { queue, log } = queueOnTheClock({ a: 300, b: 50, c: 10, d: 10 });
    queue.start();
    // a channel listed twice is looked up twice, and awaited until its last lookup
    queue.enqueue([channel("a"), channel("b"), channel("a")]);
    expect(queue.getState()).toMatchObject({ syncing: true, pending: new Set(["a", "b"]) });
    await vi.advanceTimersByTimeAsync(750);
    expect(queue.getState().pending).toEqual(new Set(["a"]));
    // one asked for during the round joins it; one already asked for this visit does not
    queue.enqueue([channel("c"), channel("b")]);
    await vi.advanceTimersByTimeAsync(1110);
    expect(log).toEqual([
      "0 ask a",
      "300 answer a",
      "700 ask b",
      "750 answer b",
      "1150 ask a",
      "1450 answer a",
      "1850 ask c",
      "1860 answer c",
    ]);
    expect(queue.getState()).toEqual({ syncing: false, pending: new Set(), failures: {} });

    // the next round keeps the pace from the last lookup of the one before
    queue.enqueue([channel("d")]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(log.slice(8)).toEqual(["2260 ask d", "2270 answer d"]);
  });

  it("says a failed lookup at once, and forgets it once the channel is answered", async () => {
    const failing = new Set(["a"]);
    const { queue } = queueOnTheClock({ a: 100, b: 0 }, failing);
    queue.start();
    queue.enqueue([channel("a"), channel("b")]);
    await vi.advanceTimersByTimeAsync(100);
    expect(queue.getState().failures).toEqual({ a: { error: "a failed", shown: null } });
    expect(queue.getState().pending).toEqual(new Set(["b"]));

    failing.clear();
    const { lookups } = await queue.refresh(async () => queue.enqueue([channel("a")]));
    await vi.advanceTimersByTimeAsync(5000);
    expect(queue.getState().failures).toEqual({});
    expect(await lookups).toEqual({ channels: new Set(["a"]), failed: new Set() });
  });

  it("starts nothing after a stop; the lookup in flight still hands its answer on, and a refresh waiting ends with the rest not refreshed", async () => {
    const { queue, log } = queueOnTheClock({ a: 300, b: 0, c: 0 });
    queue.enqueue([channel("a")]);
    await vi.advanceTimersByTimeAsync(1000);
    // nothing before the start
    expect(log).toEqual([]);
    queue.start();
    const { lookups } = await queue.refresh(async () => queue.enqueue([channel("b"), channel("c")]));
    await vi.advanceTimersByTimeAsync(100);
    queue.stop();
    expect(queue.getState()).toMatchObject({ syncing: false, pending: new Set() });
    expect(await lookups).toEqual({ channels: new Set(["b", "c"]), failed: new Set(["b", "c"]) });
    await vi.advanceTimersByTimeAsync(5000);
    expect(log).toEqual(["1000 ask a", "1300 answer a"]);

    // a new start is a new visit: every channel is asked for again
    queue.start();
    queue.enqueue([channel("a")]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(log.slice(2)).toEqual(["6100 ask a", "6400 answer a"]);
  });
});
