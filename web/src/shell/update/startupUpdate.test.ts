import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadEvent, UpdateInfo } from "../../platform";
import { runStartupUpdate, type StartupUpdateDeps, type StartupUpdateState } from "./startupUpdate";

function harness(overrides: Partial<StartupUpdateDeps>) {
  const states: StartupUpdateState[] = [];
  let state: StartupUpdateState = { status: "checking", progress: 0, error: null };
  const deps: StartupUpdateDeps = {
    check: vi.fn(() => new Promise<UpdateInfo | null>(() => {})),
    downloadAndInstall: vi.fn(async () => {}),
    relaunch: vi.fn(async () => {}),
    ...overrides,
  };
  const cancel = runStartupUpdate((update) => {
    state = { ...state, ...update };
    states.push(state);
  }, deps);
  return { deps, cancel, states, status: () => state.status, state: () => state };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
});

describe("start-up update check", () => {
  it("an updater that never answers lets the application start after 3 s, and a late answer is ignored", async () => {
    let answer!: (u: UpdateInfo | null) => void;
    const h = harness({ check: () => new Promise((resolve) => (answer = resolve)) });
    await vi.advanceTimersByTimeAsync(2999);
    expect(h.status()).toBe("checking");
    await vi.advanceTimersByTimeAsync(1);
    expect(h.status()).toBe("no-update");
    answer({ version: "9.9.9" });
    await vi.runAllTimersAsync();
    expect(h.status()).toBe("no-update");
    expect(h.deps.downloadAndInstall).not.toHaveBeenCalled();
  });

  it("no update reported goes straight to the application", async () => {
    const h = harness({ check: async () => null });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.status()).toBe("no-update");
  });

  it.each([
    ["a text", "offline: could not resolve host", "offline: could not resolve host"],
    ["an Error", new Error("network down"), "network down"],
    ["nothing useful", {}, "Unknown error"],
  ])("a failed check carrying %s shows the reason for 1.5 s, then continues", async (_label, failure, text) => {
    const h = harness({ check: () => Promise.reject(failure) });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state()).toMatchObject({ status: "error", error: text });
    await vi.advanceTimersByTimeAsync(1499);
    expect(h.status()).toBe("error");
    await vi.advanceTimersByTimeAsync(1);
    expect(h.status()).toBe("no-update");
  });

  it("downloads with percentages, installs and restarts", async () => {
    const h = harness({
      check: async () => ({ version: "1.2.0" }),
      downloadAndInstall: async (onProgress: (e: DownloadEvent) => void) => {
        onProgress({ event: "Started", data: { contentLength: 200 } });
        onProgress({ event: "Progress", data: { chunkLength: 50 } });
        onProgress({ event: "Progress", data: { chunkLength: 51 } });
        onProgress({ event: "Finished" });
      },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.states.map((s) => [s.status, s.progress])).toEqual([
      ["checking", 0],
      ["downloading", 0],
      ["downloading", 25],
      ["downloading", 51],
      ["installing", 51],
      ["restarting", 51],
    ]);
    expect(h.deps.relaunch).toHaveBeenCalledTimes(1);
  });

  it("without a reported size the bar stays at 0 % until installing", async () => {
    const h = harness({
      check: async () => ({ version: "1.2.0" }),
      downloadAndInstall: async (onProgress: (e: DownloadEvent) => void) => {
        onProgress({ event: "Started", data: { contentLength: null } });
        onProgress({ event: "Progress", data: { chunkLength: 999 } });
        onProgress({ event: "Finished" });
      },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.states.every((s) => s.progress === 0)).toBe(true);
    expect(h.status()).toBe("restarting");
  });

  it("a failed download or restart ends in the error state and then continues", async () => {
    const h = harness({
      check: async () => ({ version: "1.2.0" }),
      relaunch: () => Promise.reject("restart refused"),
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state()).toMatchObject({ status: "error", error: "restart refused" });
    await vi.advanceTimersByTimeAsync(1500);
    expect(h.status()).toBe("no-update");
  });

  it("after cancel nothing more is reported", async () => {
    const h = harness({ check: () => Promise.reject("boom") });
    h.cancel();
    await vi.runAllTimersAsync();
    expect(h.states.map((s) => s.status)).toEqual(["checking"]);
  });
});
