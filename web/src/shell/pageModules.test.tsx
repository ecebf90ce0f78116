import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";
import { pageFromModule } from "./pageModule";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function deferredModule() {
  let settle: { resolve: (m: Record<string, unknown>) => void; reject: (e: unknown) => void } | null = null;
  const promise = new Promise<Record<string, unknown>>((resolve, reject) => (settle = { resolve, reject }));
  return { load: vi.fn(() => promise), settle: () => settle! };
}

const Notes = () => <p>notes page</p>;

describe("page modules", () => {
  it("a visit made while the module loads starts the page's reads, shows the placeholder, then the page as soon as the module is in, with no timer to wait for", async () => {
    vi.useFakeTimers();
    const module = deferredModule();
    const { Page } = pageFromModule(module.load, "Notes");
    const startReads = vi.fn();
    render(<Page placeholder={<p>loading notes</p>} startReads={startReads} />);
    expect(screen.getByText("loading notes")).toBeTruthy();
    expect(startReads).toHaveBeenCalledTimes(1);
    await act(async () => module.settle().resolve({ Notes }));
    expect(screen.getByText("notes page")).toBeTruthy();
    expect(screen.queryByText("loading notes")).toBeNull();
    expect(module.load).toHaveBeenCalledTimes(1);
  });

  it("once the module is in (a preload), a visit renders the page in its first render, loads nothing again and leaves the reads to the page", async () => {
    const module = deferredModule();
    const { Page, loadPage } = pageFromModule(module.load, "Notes");
    const preload = loadPage();
    module.settle().resolve({ default: Notes });
    await preload;
    const startReads = vi.fn();
    render(<Page placeholder={<p>loading notes</p>} startReads={startReads} />);
    expect(screen.getByText("notes page")).toBeTruthy();
    expect(module.load).toHaveBeenCalledTimes(1);
    expect(startReads).not.toHaveBeenCalled();
  });

  it("hands out the loaded module's warm-up once, and none for a module without one", async () => {
    const warmUp = vi.fn();
    const withWarmUp = pageFromModule(async () => ({ Notes, warmUp }), "Notes");
    expect(withWarmUp.takeWarmUp()).toBeNull();
    await withWarmUp.loadPage();
    expect(withWarmUp.takeWarmUp()).toBe(warmUp);
    expect(withWarmUp.takeWarmUp()).toBeNull();
    const without = pageFromModule(async () => ({ Notes }), "Notes");
    await without.loadPage();
    expect(without.takeWarmUp()).toBeNull();
  });

  it.each([
    ["the module fails to load", (m: ReturnType<typeof deferredModule>) => m.settle().reject(new Error("chunk missing")), "chunk missing"],
    ["the module has no such page", (m: ReturnType<typeof deferredModule>) => m.settle().resolve({ Other: Notes }), "Page module has no Notes component"],
  ])("%s: the page's error boundary shows the error", async (_, settle, message) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const module = deferredModule();
    const { Page } = pageFromModule(module.load, "Notes");
    render(
      <ErrorBoundary>
        <Page placeholder={<p>loading notes</p>} />
      </ErrorBoundary>,
    );
    await act(async () => settle(module));
    expect(screen.getByText("Something went wrong")).toBeTruthy();
    expect(screen.getByText(message)).toBeTruthy();
  });
});
