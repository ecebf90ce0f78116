import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ENTRANCE_HOLD_MS, PageTransition } from "./PageTransition";

afterEach(cleanup);

const page = (hold?: boolean) => (
  <PageTransition className="test-page" hold={hold}>
    <span>content</span>
  </PageTransition>
);
const opacity = () => (screen.getByText("content").parentElement as HTMLElement).style.opacity;
const shown = () => waitFor(() => expect(opacity()).toBe("1"));

describe("page entrance", () => {
  it("a page without a hold enters at once", async () => {
    render(page());
    await shown();
  });

  it("a held page waits invisible until its hold drops, and never waits again", async () => {
    const view = render(page(true));
    expect(opacity()).toBe("0");
    await new Promise((resolve) => setTimeout(resolve, ENTRANCE_HOLD_MS / 2));
    expect(opacity()).toBe("0");
    view.rerender(page(false));
    await shown();
    view.rerender(page(true));
    await new Promise((resolve) => setTimeout(resolve, ENTRANCE_HOLD_MS));
    expect(opacity()).toBe("1");
  });

  it("a hold that stays up lets the page enter after the longest wait", async () => {
    render(page(true));
    await new Promise((resolve) => setTimeout(resolve, ENTRANCE_HOLD_MS / 2));
    expect(opacity()).toBe("0");
    await shown();
  });
});
