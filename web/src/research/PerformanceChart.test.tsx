import { act, render } from "@testing-library/react";
import { useLayoutEffect, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { OwnRoot } from "./PerformanceChart";

describe("a chart in a root of its own", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("shows and updates its content in place, and tears it down at an idle moment after the page that held it is gone", async () => {
    const idle: (() => void)[] = [];
    vi.stubGlobal("requestIdleCallback", (work: () => void) => idle.push(work));
    vi.stubGlobal("cancelIdleCallback", () => {});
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
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
    expect(log).toEqual(["content first gone", "page gone"]);
    expect(idle).toHaveLength(1);
    act(() => idle[0]());
    expect(log).toEqual(["content first gone", "page gone", "content second gone"]);
  });
});
