import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";

afterEach(cleanup);

describe("ErrorBoundary", () => {
  it("replaces only the failed part with the error screen, and Try Again renders the children afresh", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = true;
    function Page() {
      if (fail) throw new Error("chart data missing");
      return <p>page content</p>;
    }
    const onError = vi.fn();
    render(
      <div>
        <nav>dock</nav>
        <ErrorBoundary onError={onError}>
          <Page />
        </ErrorBoundary>
      </div>,
    );
    expect(screen.getByText("Something went wrong")).toBeTruthy();
    expect(screen.getByText("chart data missing")).toBeTruthy();
    expect(screen.getByText("dock")).toBeTruthy();
    expect(onError).toHaveBeenCalledWith(expect.objectContaining({ message: "chart data missing" }), expect.anything());
    expect(console.error).toHaveBeenCalledWith("[ErrorBoundary] Caught error:", expect.any(Error));

    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
    expect(screen.getByText("page content")).toBeTruthy();
  });

  it("shows the given fallback instead of the default screen", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Broken(): never {
      throw new Error("x");
    }
    render(
      <ErrorBoundary fallback={<p>custom</p>}>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByText("custom")).toBeTruthy();
  });
});
