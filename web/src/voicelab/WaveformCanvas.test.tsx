import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WaveformCanvas } from "./WaveformCanvas";

// An intersection observer the test moves into and out of view by hand.
let report: (target: Element, shown: boolean) => void = () => undefined;
class FakeObserver {
  constructor(private readonly callback: IntersectionObserverCallback) {
    report = (target, shown) => act(() => this.callback([{ target, isIntersecting: shown } as IntersectionObserverEntry], this as never));
  }
  observe() {}
  unobserve() {}
  disconnect() {}
}

describe("WaveformCanvas", () => {
  let drawings: number;
  beforeEach(() => {
    drawings = 0;
    const ctx = new Proxy({}, { get: (_, name) => (name === "fill" ? () => void drawings++ : name === "createLinearGradient" ? () => ({ addColorStop() {} }) : () => undefined) });
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(ctx as never);
  });
  afterEach(() => vi.unstubAllGlobals());

  it("draws a waveform once it is in view, and again only after its peaks or size changed", () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    const peaks = [0.2, 0.5, 0.9];
    const view = render(<WaveformCanvas peaks={peaks} width={120} height={48} color="#22C55E" />);
    const canvas = view.container.querySelector("canvas")!;
    expect(drawings).toBe(0);
    report(canvas, true);
    expect(drawings).toBe(1);
    report(canvas, false);
    report(canvas, true);
    view.rerender(<WaveformCanvas peaks={peaks} width={120} height={48} color="#22C55E" />);
    expect(drawings).toBe(1);
    view.rerender(<WaveformCanvas peaks={[0.4, 0.4]} width={120} height={48} color="#22C55E" />);
    expect(drawings).toBe(2);
    report(canvas, false);
    view.rerender(<WaveformCanvas peaks={[0.4, 0.4]} width={240} height={48} color="#22C55E" />);
    expect(drawings).toBe(2);
    report(canvas, true);
    expect(drawings).toBe(3);
  });

  it("reads a style colour once for all the waveforms drawn in one turn, and again in a later turn", async () => {
    vi.stubGlobal("IntersectionObserver", undefined);
    const reads = vi.spyOn(window, "getComputedStyle");
    const clips = (peaks: number[]) => [1, 2, 3].map((key) => <WaveformCanvas key={key} peaks={peaks} width={60} height={48} color="var(--accent)" />);
    const view = render(<>{clips([0.3])}</>);
    expect([drawings, reads.mock.calls.length]).toEqual([3, 1]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    view.rerender(<>{clips([0.6])}</>);
    expect([drawings, reads.mock.calls.length]).toEqual([6, 2]);
  });

  it("draws at once where there is no intersection observer", () => {
    vi.stubGlobal("IntersectionObserver", undefined);
    render(<WaveformCanvas peaks={[0.3]} width={60} height={48} color="#22C55E" />);
    expect(drawings).toBe(1);
  });
});
