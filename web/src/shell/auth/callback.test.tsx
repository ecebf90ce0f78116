import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emitLocalForTests } from "../../platform/events";
import { createQueryClient } from "../queryClient";
import { AuthProvider } from "./AuthProvider";
import { parseCallbackTokens } from "./callback";
import { setAuthClientForTests } from "../../platform/authClient";
import { beginGoogleSignIn, endGoogleSignIn, GOOGLE_SIGN_IN_WINDOW_MS, isGoogleSignInPending } from "./pendingGoogleSignIn";
import { signInWithGoogle, stopSessionPolling } from "./session";
import { fakeAuthClient, installFakeShell } from "../../platform/testing/fakeShell";

const GOOD = "quorvantis://auth/callback#access_token=AT&refresh_token=RT&expires_in=3600";

describe("callback address parsing", () => {
  it.each([
    [GOOD, { accessToken: "AT", refreshToken: "RT", error: null }],
    ["quorvantis://auth/callback?access_token=A2&refresh_token=R2", { accessToken: "A2", refreshToken: "R2", error: null }],
    // the fragment wins when both exist
    ["quorvantis://auth/callback?access_token=Q&refresh_token=Q#access_token=F&refresh_token=F", { accessToken: "F", refreshToken: "F", error: null }],
    ["quorvantis://auth/callback#error=access_denied&error_description=Denied", { error: "Denied" }],
    ["quorvantis://auth/callback#error=access_denied", { error: "access_denied" }],
    ["quorvantis://auth/callback", { error: "Invalid callback URL format - no parameters found" }],
    ["quorvantis://auth/callback#", { error: "Invalid callback URL format - no parameters found" }],
    ["quorvantis://auth/callback#access_token=only", { error: "Missing tokens in callback URL" }],
  ])("%s", (url, expected) => {
    expect(parseCallbackTokens(url)).toMatchObject(expected);
  });
});

describe("sign-in callbacks arriving as deep links", () => {
  let shell: ReturnType<typeof installFakeShell>;
  let shellCalls: { cmd: string; args: Record<string, unknown> }[];
  let fake: ReturnType<typeof fakeAuthClient>;

  beforeEach(() => {
    shell = installFakeShell({ "plugin:opener|open_url": () => null });
    shellCalls = shell.calls;
    fake = fakeAuthClient();
    fake.auth.setSession.mockImplementation(async ({ access_token }: { access_token: string }) => ({
      data: { session: { access_token, user: { id: "u1", email: "a@b.c" } } },
      error: null,
    }));
    fake.auth.signInWithOAuth.mockResolvedValue({
      data: { provider: "google", url: "https://accounts.example/consent" },
      error: null,
    });
    endGoogleSignIn();
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  afterEach(() => {
    cleanup();
    stopSessionPolling();
    setAuthClientForTests(null);
    shell.uninstall();
    vi.useRealTimers();
  });

  async function mountProvider() {
    const view = render(
      <QueryClientProvider client={createQueryClient()}>
        <AuthProvider>
          <span />
        </AuthProvider>
      </QueryClientProvider>,
    );
    // let the listeners register and the restore finish
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    return view;
  }

  async function deliver(url: string) {
    await act(async () => {
      emitLocalForTests("deep-link-received", url);
      await new Promise((r) => setTimeout(r, 0));
    });
  }

  it("an unrequested callback is ignored with an [OAuth] line and never reaches the account client", async () => {
    await mountProvider();
    await deliver(GOOD);
    expect(fake.auth.setSession).not.toHaveBeenCalled();
    expect(console.warn).toHaveBeenCalledWith(expect.stringMatching(/^\[OAuth\]/));
    // the address (with its tokens) is never written to the console
    const logged = [...vi.mocked(console.warn).mock.calls, ...vi.mocked(console.log).mock.calls].flat().join(" ");
    expect(logged).not.toContain("AT");
  });

  it("a callback is taken once while a Google sign-in started here is waiting", async () => {
    await mountProvider();
    await act(async () => {
      await signInWithGoogle();
    });
    expect(isGoogleSignInPending()).toBe(true);
    expect(shellCalls.some((c) => c.cmd === "plugin:opener|open_url")).toBe(true);

    await deliver("quorvantis://other/path#access_token=X&refresh_token=Y");
    expect(fake.auth.setSession).not.toHaveBeenCalled();

    await deliver(GOOD);
    expect(fake.auth.setSession).toHaveBeenCalledWith({ access_token: "AT", refresh_token: "RT" });
    expect(isGoogleSignInPending()).toBe(false);

    // the same link replayed (or arriving through the second source) is no longer taken
    await deliver(GOOD);
    expect(fake.auth.setSession).toHaveBeenCalledTimes(1);
  });

  it("the waiting window closes after 10 minutes", () => {
    const start = 1_000_000;
    beginGoogleSignIn(start);
    expect(isGoogleSignInPending(start + GOOGLE_SIGN_IN_WINDOW_MS - 1)).toBe(true);
    expect(isGoogleSignInPending(start + GOOGLE_SIGN_IN_WINDOW_MS)).toBe(false);
  });

  it("a failed callback keeps the sign-in waiting so the user can try again", async () => {
    await mountProvider();
    beginGoogleSignIn();
    vi.spyOn(console, "error").mockImplementation(() => {});
    await deliver("quorvantis://auth/callback#error=access_denied&error_description=Denied");
    expect(fake.auth.setSession).not.toHaveBeenCalled();
    expect(isGoogleSignInPending()).toBe(true);
  });

  it("registers both deep-link sources and removes them on unmount", async () => {
    const view = await mountProvider();
    const listened = shellCalls.filter((c) => c.cmd === "plugin:event|listen").map((c) => c.args.event);
    expect(listened).toEqual(expect.arrayContaining(["deep-link-received", "deep-link://new-url"]));
    view.unmount();
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    const unlistened = shellCalls.filter((c) => c.cmd === "plugin:event|unlisten").map((c) => c.args.event);
    expect(unlistened).toEqual(expect.arrayContaining(["deep-link-received", "deep-link://new-url"]));
  });

  it("the diagnostic window hook exists only in development builds", async () => {
    vi.stubEnv("DEV", false);
    const prod = await mountProvider();
    expect(window.__processOAuthUrl).toBeUndefined();
    prod.unmount();
    vi.unstubAllEnvs();

    vi.stubEnv("DEV", true);
    const dev = await mountProvider();
    expect(typeof window.__processOAuthUrl).toBe("function");
    dev.unmount();
    expect(window.__processOAuthUrl).toBeUndefined();
    vi.unstubAllEnvs();
  });
});
