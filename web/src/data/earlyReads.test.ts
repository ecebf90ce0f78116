import { afterEach, describe, expect, it, vi } from "vitest";
import { EARLY_READ_MAX_AGE_MS, resetEarlyReadsForTests, startEarlyRead, takeAnsweredEarlyRead, takeEarlyRead } from "./earlyReads";

afterEach(() => {
  resetEarlyReadsForTests();
  vi.useRealTimers();
});

describe("reads started ahead of a page", () => {
  it("are taken once; a second start while one waits keeps the first read", async () => {
    const first = vi.fn(() => Promise.resolve("first"));
    const second = vi.fn(() => Promise.resolve("second"));
    startEarlyRead("k", first);
    startEarlyRead("k", second);
    expect(second).not.toHaveBeenCalled();
    await expect(takeEarlyRead<string>("k")).resolves.toBe("first");
    expect(takeEarlyRead("k")).toBeNull();
    expect(takeEarlyRead("other")).toBeNull();
  });

  it("a read left too long is dropped, freeing what it holds, and the page reads afresh", () => {
    vi.useFakeTimers();
    const drop = vi.fn();
    startEarlyRead("k", () => ({ take: () => Promise.resolve(1), drop }));
    vi.advanceTimersByTime(EARLY_READ_MAX_AGE_MS + 1);
    expect(takeEarlyRead("k")).toBeNull();
    expect(drop).toHaveBeenCalledTimes(1);
    // a stale read is replaced by a new start
    startEarlyRead("k", () => ({ take: () => Promise.resolve(1), drop }));
    vi.advanceTimersByTime(EARLY_READ_MAX_AGE_MS + 1);
    startEarlyRead("k", () => Promise.resolve(2));
    expect(drop).toHaveBeenCalledTimes(2);
  });

  it("give their answer at once only once it has come: before, the read stays waiting; a failed one waits for its taker", async () => {
    let answer = (_: string) => {};
    startEarlyRead("k", () => new Promise<string>((resolve) => (answer = resolve)));
    expect(takeAnsweredEarlyRead("k")).toBeNull();
    answer("rows");
    await Promise.resolve();
    expect(takeAnsweredEarlyRead("k")).toEqual({ value: "rows" });
    expect(takeAnsweredEarlyRead("k")).toBeNull();
    expect(takeEarlyRead("k")).toBeNull();

    startEarlyRead("failed", () => Promise.reject(new Error("database locked")));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(takeAnsweredEarlyRead("failed")).toBeNull();
    await expect(takeEarlyRead("failed")).rejects.toThrow("database locked");
  });

  it("a failed read fails where it is taken, and is not reported as unhandled before", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      startEarlyRead("k", () => Promise.reject(new Error("database locked")));
      await new Promise((resolve) => setTimeout(resolve, 10));
      expect(unhandled).not.toHaveBeenCalled();
      await expect(takeEarlyRead("k")).rejects.toThrow("database locked");
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});
