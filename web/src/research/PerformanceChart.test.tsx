import { act, render } from "@testing-library/react";
import { useLayoutEffect, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dateInterval, LineChartView, OwnRoot } from "./PerformanceChart";

describe("a chart in a root of its own", () => {
  // idle moments come when the test runs them; the teardown's wait is on the test's clock
  let idle: (() => void)[] = [];
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    idle = [];
    vi.stubGlobal("requestIdleCallback", (work: () => void) => idle.push(work));
    vi.stubGlobal("cancelIdleCallback", () => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("shows and updates its content in place, and tears it down at an idle moment a second after the page that held it is gone", () => {
    const log: string[] = [];
    function Content({ label }: { label: string }) {
      useLayoutEffect(() => () => void log.push(`content ${label} gone`), [label]);
      return <span>{label}</span>;
    }
    function Page({ label }: { label: string }) {
      useLayoutEffect(() => () => void log.push("page gone"), []);
      return (
        <OwnRoot className="perf-chart" testId="performance-chart">
          <Content label={label} />
        </OwnRoot>
      );
    }
    function App() {
      const [shown, setShown] = useState(true);
      const [label, setLabel] = useState("first");
      return (
        <>
          <button type="button" onClick={() => setLabel("second")}>relabel</button>
          <button type="button" onClick={() => setShown(false)}>leave</button>
          {shown && <Page label={label} />}
        </>
      );
    }
    const view = render(<App />);
    expect(view.getByTestId("performance-chart").textContent).toBe("first");
    act(() => view.getByText("relabel").click());
    expect(view.getByTestId("performance-chart").textContent).toBe("second");
    expect(log).toEqual(["content first gone"]);

    act(() => view.getByText("leave").click());
    expect(view.queryByTestId("performance-chart")).toBeNull();
    // the content's teardown is neither part of the commit that removed the page nor of the tasks
    // right after it (the next page's first answers and drawing)
    expect(log).toEqual(["content first gone", "page gone"]);
    act(() => vi.advanceTimersByTime(999));
    expect(idle).toHaveLength(0);
    act(() => vi.advanceTimersByTime(1));
    expect(log).toEqual(["content first gone", "page gone"]);
    expect(idle).toHaveLength(1);
    act(() => idle[0]());
    expect(log).toEqual(["content first gone", "page gone", "content second gone"]);
  });

  it("draws its lines at its box's width and follows it, but a box taken out of the page keeps them until the teardown", () => {
    const resized: (() => void)[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          resized.push(callback);
        }
        observe() {}
        disconnect() {}
      },
    );
    // a box in the page is as wide as the page says; one taken out of it has no size, as in a browser
    let boxWidth = 800;
    const clientWidth = vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
      return this.isConnected ? boxWidth : 0;
    });
    try {
      const data = [0, 1, 2].map((i) => ({ date: `2026-01-0${i + 1}`, label: `Jan ${i + 1}`, a: 10 * i, b: 20 * i }));
      const lines = [
        { key: "a", name: "A", color: "#111111" },
        { key: "b", name: "B", color: "#222222" },
      ];
      function App() {
        const [shown, setShown] = useState(true);
        return (
          <>
            <button type="button" onClick={() => setShown(false)}>leave</button>
            {shown && <LineChartView data={data} lines={lines} />}
          </>
        );
      }
      const view = render(<App />);
      const host = view.getByTestId("performance-chart");
      const resize = () => act(() => resized.forEach((callback) => callback()));
      const drawnWidth = () => host.querySelector("svg.recharts-surface")?.getAttribute("width");
      expect(host.querySelectorAll(".recharts-line")).toHaveLength(2);
      expect(drawnWidth()).toBe("800");

      boxWidth = 600;
      resize();
      expect(drawnWidth()).toBe("600");

      act(() => view.getByText("leave").click());
      expect(host.isConnected).toBe(false);
      resize();
      expect(host.querySelectorAll(".recharts-line")).toHaveLength(2);
      act(() => vi.advanceTimersByTime(1000));
      expect(idle).toHaveLength(1);
      act(() => idle[0]());
      expect(host.querySelector(".recharts-line")).toBeNull();
    } finally {
      clientWidth.mockRestore();
    }
  });
});

describe("the date axis", () => {
  // labels at every (interval + 1)-th day, 80 px each, beside a 60 px value axis and margins
  it.each([
    { points: 7, width: 700, interval: 0, labels: 7 },
    { points: 30, width: 700, interval: 3, labels: 8 },
    { points: 120, width: 700, interval: 14, labels: 8 },
    { points: 30, width: 100, interval: 29, labels: 1 },
    { points: 0, width: 700, interval: 0, labels: 0 },
  ])("$points days at $width px: a label every $interval + 1 days, $labels labels", ({ points, width, interval, labels }) => {
    expect(dateInterval(points, width)).toBe(interval);
    expect(Math.ceil(points / (interval + 1))).toBe(labels);
  });
});
