import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AmbientOverlay } from "./AmbientOverlay";

afterEach(() => {
  cleanup();
  document.documentElement.removeAttribute("data-theme");
});

describe("ambient layer", () => {
  it.each([
    ["void", 0], // no particles: the canvas stays, blank, and nothing is drawn frame after frame
    ["ember", 1],
  ])("theme %s starts %i drawing loops", (theme, loops) => {
    document.documentElement.setAttribute("data-theme", theme);
    const context = { setTransform: vi.fn(), clearRect: vi.fn() } as unknown as CanvasRenderingContext2D;
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as never);
    const frames = vi.spyOn(window, "requestAnimationFrame").mockReturnValue(1);
    render(<AmbientOverlay />);
    expect(screen.getByTestId("ambient-overlay")).toBeTruthy();
    expect(frames).toHaveBeenCalledTimes(loops);
  });
});
