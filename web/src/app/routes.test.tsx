import { cleanup, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../platform/testing/fakeShell";
import { AppLayout } from "../shell/layout/AppLayout";
import { AppRoutes } from "./routes";

let shell: ReturnType<typeof installFakeShell>;

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  shell = installFakeShell();
});

afterEach(() => {
  cleanup();
  shell.uninstall();
});

describe("routes", () => {
  it("an unknown path shows the dock with an empty content area", () => {
    render(
      <MemoryRouter initialEntries={["/no-such-page"]}>
        <AppLayout>
          <AppRoutes />
        </AppLayout>
      </MemoryRouter>,
    );
    expect(screen.getByRole("navigation", { name: "Main" })).toBeTruthy();
    expect(screen.getByTestId("page-area").childElementCount).toBe(0);
  });
});
