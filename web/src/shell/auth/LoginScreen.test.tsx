import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeAuthClient, installFakeShell } from "../../platform/testing/fakeShell";
import { setAuthClientForTests } from "../../platform/authClient";
import { LoginScreen } from "./LoginScreen";
import { isGoogleSignInPending } from "./pendingGoogleSignIn";
import { POLL_MAX_TICKS, setSessionPollCallback, startSessionPolling, stopSessionPolling } from "./session";

let shell: ReturnType<typeof installFakeShell>;

beforeEach(() => {
  shell = installFakeShell({
    "plugin:opener|open_url": () => {
      throw "xdg-open: not found";
    },
  });
});

afterEach(() => {
  cleanup();
  stopSessionPolling();
  setSessionPollCallback(null);
  setAuthClientForTests(null);
  shell.uninstall();
  vi.useRealTimers();
});

function fillAndSubmit(email: string, password: string, button: string) {
  fireEvent.change(screen.getByPlaceholderText("you@example.com"), { target: { value: email } });
  fireEvent.change(screen.getByPlaceholderText("Enter your password"), { target: { value: password } });
  fireEvent.click(screen.getByRole("button", { name: button }));
}

describe("sign-in screen", () => {
  it("shows the service's message for a refused password sign-in", async () => {
    const fake = fakeAuthClient();
    fake.auth.signInWithPassword.mockResolvedValueOnce({ data: {}, error: { message: "Invalid login credentials" } });
    render(<LoginScreen />);
    fillAndSubmit("ada@example.com", "secret1", "Sign In");
    expect(await screen.findByText("Invalid login credentials")).toBeTruthy();
    expect(fake.auth.signInWithPassword).toHaveBeenCalledWith({ email: "ada@example.com", password: "secret1" });
  });

  it("sign-up on a service that confirms addresses: green message, empty fields, still signed out", async () => {
    const fake = fakeAuthClient();
    fake.auth.signUp.mockResolvedValueOnce({ data: { user: { id: "u" }, session: null }, error: null });
    render(<LoginScreen />);
    fireEvent.click(screen.getByRole("button", { name: "Sign up" }));
    expect(screen.getByText("Get started with Quorvantis")).toBeTruthy();
    fillAndSubmit("new@example.com", "secret1", "Create Account");
    expect(await screen.findByText("Check your email for a confirmation link! (Check spam folder too)")).toBeTruthy();
    expect((screen.getByPlaceholderText("you@example.com") as HTMLInputElement).value).toBe("");
    expect((screen.getByPlaceholderText("Enter your password") as HTMLInputElement).value).toBe("");
    // switching modes clears the texts
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(screen.queryByText(/Check your email/)).toBeNull();
  });

  it("a browser that cannot be opened reads 'Failed to sign in with Google'", async () => {
    const fake = fakeAuthClient();
    fake.auth.signInWithOAuth.mockResolvedValueOnce({ data: { provider: "google", url: "https://consent.example/" }, error: null });
    render(<LoginScreen />);
    fireEvent.click(screen.getByRole("button", { name: /Continue with Google/ }));
    expect(await screen.findByText("Failed to sign in with Google")).toBeTruthy();
    expect(fake.auth.signInWithOAuth).toHaveBeenCalledWith({
      provider: "google",
      options: expect.objectContaining({
        skipBrowserRedirect: true,
        queryParams: { access_type: "offline", prompt: "consent" },
      }),
    });
    await waitFor(() => expect((screen.getByRole("button", { name: /Continue with Google/ }) as HTMLButtonElement).disabled).toBe(false));
    expect(isGoogleSignInPending()).toBe(false);
  });
});

describe("Google sign-in poll", () => {
  it("hands the first session with a user to the callback and stops", async () => {
    vi.useFakeTimers();
    const fake = fakeAuthClient();
    const session = { access_token: "a", user: { id: "u", email: "e" } };
    fake.auth.getSession
      .mockResolvedValueOnce({ data: { session: null }, error: null })
      .mockRejectedValueOnce(new Error("network"))
      .mockResolvedValue({ data: { session }, error: null });
    const received = vi.fn();
    setSessionPollCallback(received);
    startSessionPolling();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10_000);
    });
    expect(received).toHaveBeenCalledTimes(1);
    expect(received).toHaveBeenCalledWith(session);
    expect(fake.auth.getSession).toHaveBeenCalledTimes(3);
  });

  it("gives up after 60 ticks", async () => {
    vi.useFakeTimers();
    const fake = fakeAuthClient();
    startSessionPolling();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(120_000);
    });
    expect(fake.auth.getSession).toHaveBeenCalledTimes(POLL_MAX_TICKS);
  });
});
