import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactElement } from "react";
import { MemoryRouter } from "react-router-dom";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../../platform/testing/fakeShell";
import { ConnectYouTubeDialog } from "./ConnectYouTubeDialog";

const URL_1 = "https://accounts.example/o/oauth2/v2/auth?state=1";

function setUp(handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  let starts = 0;
  const shell = installFakeShell({
    youtube_oauth_qr_start: () => ({ auth_url: `${URL_1}${++starts}` }),
    youtube_oauth_qr_exchange: () => "refresh-token-1",
    youtube_oauth_qr_cancel: () => null,
    "plugin:opener|open_url": () => null,
    ...handlers,
  });
  const onClose = vi.fn();
  const onSuccess = vi.fn();
  // inside a router, as on the page: an error naming Settings > API Keys offers the way there
  const routed = (dialog: ReactElement) => <MemoryRouter>{dialog}</MemoryRouter>;
  const view = render(routed(<ConnectYouTubeDialog isOpen onClose={onClose} onSuccess={onSuccess} clientId="id" clientSecret="secret" />));
  return { shell, onClose, onSuccess, view, routed };
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// generous: the first render of a file is slow on a busy machine
describe("ConnectYouTubeDialog", { timeout: 30000 }, () => {
  it("opens the consent page in the browser and sends a pasted code trimmed; Shift+Enter does not connect", async () => {
    const { shell, onSuccess, onClose } = setUp();
    await screen.findByText("Click Open in Browser (or copy the URL below)");
    expect(screen.getByLabelText("Consent URL")).toHaveProperty("value", `${URL_1}1`);
    fireEvent.click(screen.getByRole("button", { name: "Open in Browser" }));
    await waitFor(() => expect(shell.calls.find((c) => c.cmd === "plugin:opener|open_url")?.args).toEqual({ url: `${URL_1}1` }));

    const field = screen.getByPlaceholderText("Paste the authorization code here (starts with 4/...)");
    fireEvent.change(field, { target: { value: "  4/abc-code \n" } });
    fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
    expect(shell.calls.some((c) => c.cmd === "youtube_oauth_qr_exchange")).toBe(false);

    vi.useFakeTimers({ shouldAdvanceTime: true });
    fireEvent.keyDown(field, { key: "Enter" });
    await screen.findByText("Connected!");
    expect(shell.calls.find((c) => c.cmd === "youtube_oauth_qr_exchange")?.args).toEqual({
      authCode: "4/abc-code",
      clientId: "id",
      clientSecret: "secret",
    });
    expect(onSuccess).not.toHaveBeenCalled();
    await act(async () => {
      vi.advanceTimersByTime(1500);
    });
    expect(onSuccess).toHaveBeenCalledWith("refresh-token-1");
    expect(onClose).toHaveBeenCalled();
    cleanup();
    shell.uninstall();
  });

  it("shows exchange failures in the box; an empty code is refused without a call", async () => {
    const { shell } = setUp({
      youtube_oauth_qr_exchange: () => {
        throw "The authorization code has expired or was already used. Please try again with a new code.";
      },
    });
    const field = await screen.findByPlaceholderText("Paste the authorization code here (starts with 4/...)");
    expect(screen.getByRole("button", { name: "Connect Account" })).toHaveProperty("disabled", true);
    fireEvent.change(field, { target: { value: "4/old" } });
    fireEvent.click(screen.getByRole("button", { name: "Connect Account" }));
    await screen.findByText(/has expired or was already used/);
    expect(screen.queryByRole("button", { name: "Open API Keys" })).toBeNull();
    fireEvent.change(field, { target: { value: "4/new" } });
    expect(screen.queryByText(/has expired or was already used/)).toBeNull();
    cleanup();
    shell.uninstall();
  });

  it("a failed start offers Try Again, which fetches a new consent address; closing cancels the flow", async () => {
    let fail = true;
    const { shell, view, onClose, onSuccess, routed } = setUp({
      youtube_oauth_qr_start: () => {
        if (fail) throw "Google OAuth credentials not configured. Please add your Client ID and Client Secret in Settings > API Keys.";
        return { auth_url: "https://accounts.example/second" };
      },
    });
    await screen.findByText("Failed to Start");
    expect(screen.getByRole("button", { name: "Open API Keys" })).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
    await waitFor(() => expect(screen.getByLabelText("Consent URL")).toHaveProperty("value", "https://accounts.example/second"));
    view.rerender(routed(<ConnectYouTubeDialog isOpen={false} onClose={onClose} onSuccess={onSuccess} clientId="id" clientSecret="secret" />));
    await waitFor(() => expect(shell.calls.some((c) => c.cmd === "youtube_oauth_qr_cancel")).toBe(true));
    cleanup();
    shell.uninstall();
  });
});
