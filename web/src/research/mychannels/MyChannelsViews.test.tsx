import { act, cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EMPTY_ANALYTICS } from "./myChannelsMath";
import { PerformanceChartCard, type ChartState } from "./PerformanceChartCard";
import { StatCards } from "./StatCards";

afterEach(cleanup);
// counters jump to their end value: each frame reports a moment past the animation
beforeEach(() => {
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => setTimeout(() => cb(performance.now() + 1000), 0));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => clearTimeout(id));
});

const noGrowth = { views: null, subs: null, revenue: null };

describe("stat cards", () => {
  it.each([
    ["a loss of 12", { subscribers_gained: 3, subscribers_lost: 15 }, "12", "mc-red"],
    ["a gain of 3", { subscribers_gained: 3, subscribers_lost: 0 }, "+3", "mc-green"],
  ])("net subscribers: %s", async (_c, subs, text, colour) => {
    render(<StatCards a={{ ...EMPTY_ANALYTICS, ...subs }} growths={noGrowth} animation={0} />);
    const value = await within(screen.getByTestId("mc-card-Net Subs")).findByText(text);
    expect(value.className).toBe(colour);
  });

  it("revenue reads N/A without revenue and $1.23K with 1234.5; growth subtexts show their arrows", async () => {
    render(<StatCards a={EMPTY_ANALYTICS} growths={{ views: 50, subs: -20, revenue: 10 }} animation={0} />);
    expect(within(screen.getByTestId("mc-card-Revenue")).getByText("N/A")).toBeTruthy();
    expect(within(screen.getByTestId("mc-card-Views")).getByText("↑ 50.0%")).toBeTruthy();
    expect(within(screen.getByTestId("mc-card-Net Subs")).getByText("↓ 20.0%")).toBeTruthy();
    expect(within(screen.getByTestId("mc-card-Revenue")).queryByText(/%/)).toBeNull();
    expect(screen.queryByTestId("mc-card-Impressions")).toBeNull();
    cleanup();

    render(<StatCards a={{ ...EMPTY_ANALYTICS, estimated_revenue: 1234.5, shorts_feed_impressions: 5 }} growths={noGrowth} animation={0} />);
    await within(screen.getByTestId("mc-card-Revenue")).findByText("$1.23K");
    expect(screen.getByTestId("mc-card-Impressions")).toBeTruthy();
  });
});

describe("count-up of the cards", () => {
  it("never shows a number below 0 when a frame's timestamp precedes the start", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
    render(<StatCards a={{ ...EMPTY_ANALYTICS, views: 1000 }} growths={noGrowth} animation={0} />);
    const views = screen.getByTestId("mc-card-Views");
    const seen: string[] = [];
    for (const offset of [-100, 150, 300, 700]) {
      const due = frames.splice(0);
      act(() => due.forEach((frame) => frame(performance.now() + offset)));
      seen.push(views.querySelector(".mc-card__value")?.textContent ?? "");
    }
    expect(seen.every((text) => !text.startsWith("-"))).toBe(true);
    expect(seen[0]).toBe("0");
    expect(seen.at(-1)).toBe("1K");
  });
});

describe("chart while another range loads", () => {
  const rowsOf = (days: number) =>
    Array.from({ length: days }, (_, i) => ({ date: `2026-01-${String(i + 1).padStart(2, "0")}`, UCone_views: i, UCone_subs: 0, UCone_revenue: 0 }));
  const lines = [{ id: "UCone", name: "Own One", color: "#7c3aed" }];
  const card = (range: "28d" | "7d", state: ChartState, cached: boolean, days: number) => (
    <PerformanceChartCard
      metric="views"
      metrics={["views", "subscribers"]}
      onMetric={() => {}}
      range={range}
      animation={0}
      state={state}
      cached={cached}
      all={{ rows: state.kind === "ready" ? rowsOf(days) : [], lines }}
    />
  );
  const body = () => screen.getByTestId("mc-chart").querySelector(".mc-chart__stage .mc-chart__body:not(.skeleton)");

  it.each([
    ["read back from the cache updates the chart kept under the placeholder", true, true],
    ["asked of Google draws a chart of its own (its lines draw in)", false, false],
  ])("the next range's series %s", (_case, cached, sameChart) => {
    const view = render(card("28d", { kind: "ready" }, false, 28));
    const first = body();
    expect(first).not.toBeNull();
    expect(screen.queryByTestId("mc-chart-loading")).toBeNull();

    // loading: the placeholder shows over the previous chart, which is out of sight
    view.rerender(card("7d", { kind: "loading" }, false, 0));
    expect(screen.getByTestId("mc-chart-loading").className).toContain("mc-chart__cover");
    expect(body()).toBe(first);
    expect(first?.getAttribute("aria-hidden")).toBe("true");
    expect(first?.className).toContain("mc-chart__body--kept");

    view.rerender(card("7d", { kind: "ready" }, cached, 7));
    expect(screen.queryByTestId("mc-chart-loading")).toBeNull();
    expect(body() === first).toBe(sameChart);
    expect(body()?.getAttribute("aria-hidden")).toBeNull();
    expect(body()?.className).toBe("mc-chart__body");
    expect(screen.getByTestId("mc-chart").getAttribute("data-shows")).toBe("7d:views:ready");
  });

  it("a failure in between drops the kept chart: nothing of the previous range stays", () => {
    const view = render(card("28d", { kind: "ready" }, false, 28));
    view.rerender(card("7d", { kind: "loading" }, false, 0));
    view.rerender(card("7d", { kind: "failed", text: "no series" }, false, 0));
    expect(body()).toBeNull();
    view.rerender(card("7d", { kind: "loading" }, false, 0));
    // no chart to keep: the placeholder stands in the chart's place
    expect(screen.getByTestId("mc-chart-loading").className).not.toContain("mc-chart__cover");
    expect(body()).toBeNull();
  });
});
