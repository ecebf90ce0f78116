import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../../platform/testing/fakeShell";
import { UpdateBanner } from "./UpdateBanner";

let shell: ReturnType<typeof installFakeShell>;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  shell.uninstall();
  vi.useRealTimers();
});

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe("update notice", () => {
  it("offers an update found 3 s after start; a failed download shows the reason until dismissed", async () => {
    shell = installFakeShell({
      "plugin:updater|check": () => ({ version: "1.1.0" }),
      "plugin:updater|download_and_install": () => {
        throw "signature mismatch";
      },
    });
    render(<UpdateBanner />);
    await flush(2999);
    expect(screen.queryByText("Update Available")).toBeNull();
    await flush(1);
    expect(screen.getByText("Version 1.1.0 is ready to download")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Update Now" }));
    await flush();
    expect(screen.getByText("Update Failed")).toBeTruthy();
    expect(screen.getByText("signature mismatch")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    await flush(1000);
    expect(screen.queryByText("Update Failed")).toBeNull();
  });

  it("a failed check stays silent", async () => {
    shell = installFakeShell({
      "plugin:updater|check": () => {
        throw "offline";
      },
    });
    render(<UpdateBanner />);
    await flush(3000);
    expect(screen.queryByTestId("update-banner")).toBeNull();
  });

  it("after a finished download a failed restart keeps 'Update Ready' so it can be pressed again", async () => {
    let restarts = 0;
    shell = installFakeShell({
      "plugin:updater|check": () => ({ version: "1.1.0" }),
      "plugin:updater|download_and_install": () => {
        window.__quorvantisEvent!("updater://progress", { event: "Started", data: { contentLength: 4 } });
        window.__quorvantisEvent!("updater://progress", { event: "Progress", data: { chunkLength: 4 } });
        window.__quorvantisEvent!("updater://progress", { event: "Finished" });
        return null;
      },
      "plugin:process|restart": () => {
        restarts += 1;
        throw "restart refused";
      },
    });
    render(<UpdateBanner />);
    await flush(3000);
    fireEvent.click(screen.getByRole("button", { name: "Update Now" }));
    await flush();
    expect(screen.getByText("Restart to apply version 1.1.0")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Restart Now" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Restart Now" }));
    await flush();
    expect(restarts).toBe(2);
    expect(screen.getByText("Update Ready")).toBeTruthy();
  });
});
