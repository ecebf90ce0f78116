import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter, useLocation } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AuthGate } from "./auth/AuthGate";
import { AuthProvider } from "./auth/AuthProvider";
import { setAuthClientForTests } from "../platform/authClient";
import { isDockItemActive } from "./layout/Dock";
import { checkMinimumVersion } from "./minVersion";
import { OnboardingProvider } from "./onboarding/OnboardingProvider";
import { createQueryClient } from "./queryClient";
import { AccountSection, validatePasswordChange } from "./settings/AccountSection";
import { fakeAuthClient, installFakeShell } from "../platform/testing/fakeShell";
import { TOAST_REMOVE_MS, ToastProvider, useToast } from "./toast/ToastProvider";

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
  setAuthClientForTests(null);
  vi.useRealTimers();
});

const SESSION = { access_token: "at", user: { id: "u1", email: "ada@example.com" } };

/** The account provider inside the providers the application gives it. */
function withAuth(children: ReactNode, path = "/") {
  return (
    <QueryClientProvider client={createQueryClient()}>
      <MemoryRouter initialEntries={[path]}>
        <AuthProvider>{children}</AuthProvider>
      </MemoryRouter>
    </QueryClientProvider>
  );
}

function Where() {
  return <span data-testid="where">{useLocation().pathname}</span>;
}

describe("dock", () => {
  it.each([
    ["/", "/", true],
    ["/", "/research", false],
    ["/research", "/research", true],
    ["/research", "/research/x", true],
    ["/research", "/researchers", false],
    ["/research", "/channel/UC123", true],
    ["/scripts", "/channel/UC123", false],
    ["/settings", "/settings", true],
  ])("item %s on %s active: %s", (item, path, active) => {
    expect(isDockItemActive(item, path)).toBe(active);
  });
});

describe("toasts", () => {
  function Trigger({ count }: { count: number }) {
    const { showToast } = useToast();
    return (
      <button onClick={() => Array.from({ length: count }, (_, i) => showToast(`note ${i}`, "info"))}>go</button>
    );
  }

  it("ten toasts at once are all shown, and each leaves 3.3 s after it came", () => {
    vi.useFakeTimers();
    render(
      <ToastProvider>
        <Trigger count={10} />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText("go"));
    expect(screen.getAllByTestId("toast")).toHaveLength(10);
    act(() => vi.advanceTimersByTime(TOAST_REMOVE_MS - 1));
    expect(screen.getAllByTestId("toast")).toHaveLength(10);
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryAllByTestId("toast")).toHaveLength(0);
  });

  it("useToast outside its provider names the provider", () => {
    expect(() => render(<Trigger count={1} />)).toThrow("useToast must be used within a ToastProvider");
  });
});

describe("sign-in gate", () => {
  function renderGate(path: string) {
    render(
      withAuth(
        <AuthGate>
          <Where />
        </AuthGate>,
        path,
      ),
    );
  }

  it("a restored session at /settings lands on the Home page", async () => {
    fakeAuthClient({ session: SESSION });
    renderGate("/settings");
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/"));
  });

  it("without a stored session the sign-in screen is shown, and an auth-state sign-in opens the app", async () => {
    const fake = fakeAuthClient({ session: null });
    renderGate("/");
    expect(await screen.findByText("Sign in to your Quorvantis account")).toBeTruthy();
    expect(document.getElementById("auth-screen-override")).not.toBeNull();
    act(() => fake.emit("SIGNED_IN", SESSION));
    expect(await screen.findByTestId("where")).toBeTruthy();
    expect(document.getElementById("auth-screen-override")).toBeNull();
    // the client reporting the session gone signs out
    act(() => fake.emit("SIGNED_OUT", null));
    expect(await screen.findByText("Sign in to your Quorvantis account")).toBeTruthy();
  });

  it("a restore that never answers ends after the safety net", async () => {
    vi.useFakeTimers();
    const fake = fakeAuthClient();
    fake.auth.getSession.mockImplementation(() => new Promise(() => {}));
    renderGate("/");
    expect(screen.getByText("Loading...")).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(8000);
    });
    expect(screen.queryByText("Loading...")).not.toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000);
    });
    expect(screen.queryByText("Loading...")).toBeNull();
  });
});

describe("name prompt", () => {
  it("blanks keep Get Started disabled; a trimmed name is stored under user_name", async () => {
    const stored: unknown[][] = [];
    shell.uninstall();
    shell = installFakeShell({
      "plugin:sql|load": () => "sqlite:quorvantis.db",
      "plugin:sql|select": () => [],
      "plugin:sql|execute": (args) => {
        stored.push(args.values as unknown[]);
        return { rowsAffected: 1, lastInsertId: 0 };
      },
    });
    render(
      <OnboardingProvider>
        <span>inside</span>
      </OnboardingProvider>,
    );
    const input = await screen.findByPlaceholderText("Enter your name");
    const button = screen.getByRole("button", { name: "Get Started" }) as HTMLButtonElement;
    fireEvent.change(input, { target: { value: "   " } });
    expect(button.disabled).toBe(true);
    fireEvent.change(input, { target: { value: "  Ada " } });
    expect(button.disabled).toBe(false);
    fireEvent.submit(input.closest("form")!);
    // after the prompt's fade-out, when the name is stored
    expect(await screen.findByText("inside")).toBeTruthy();
    expect(stored).toContainEqual(["user_name", "Ada"]);
  });

  it("a failed read of the settings shows the prompt", async () => {
    render(
      <OnboardingProvider>
        <span>inside</span>
      </OnboardingProvider>,
    );
    expect(await screen.findByPlaceholderText("Enter your name")).toBeTruthy();
    expect(screen.queryByText("inside")).toBeNull();
  });
});

describe("minimum version", () => {
  function appConfig(rows: { key: string; value: string }[] | null, error: { message: string } | null = null) {
    const fake = fakeAuthClient();
    const query = { select: vi.fn(() => query), in: vi.fn(async () => ({ data: rows, error })) };
    fake.client.from.mockReturnValue(query);
    return query;
  }

  it.each([
    [[{ key: "min_version", value: "1.0.1" }, { key: "download_url", value: "https://dl.example/q" }], "update-required"],
    [[{ key: "min_version", value: "1.0" }], "ok"],
    [[{ key: "min_version", value: "1.0.0" }], "ok"],
    [[{ key: "min_version", value: "1.0.0-beta" }], "ok"],
    [[{ key: "download_url", value: "https://dl.example/q" }], "ok"],
    [[], "ok"],
  ])("rows %j -> %s", async (rows, status) => {
    const query = appConfig(rows);
    const result = await checkMinimumVersion();
    expect(result.status).toBe(status);
    if (result.status === "update-required") expect(result.downloadUrl).toBe("https://dl.example/q");
    expect(query.in).toHaveBeenCalledWith("key", ["min_version", "download_url"]);
  });

  it("a read error or an unreachable service lets the application run", async () => {
    appConfig(null, { message: "relation does not exist" });
    expect((await checkMinimumVersion()).status).toBe("ok");
    const fake = fakeAuthClient();
    fake.client.from.mockImplementation(() => {
      throw new TypeError("Failed to fetch");
    });
    expect((await checkMinimumVersion()).status).toBe("ok");
  });
});

describe("password change", () => {
  it.each([
    ["", "abcdef", "abcdef", "Please fill in all fields"],
    ["old", "abcdef", "abcdeg", "New passwords do not match"],
    ["old", "abcde", "abcde", "New password must be at least 6 characters"],
    ["abcdef", "abcdef", "abcdef", "New password must be different from current password"],
    ["old", "abcdef", "abcdef", null],
  ])("current %j new %j confirm %j -> %s", (current, next, confirm, expected) => {
    expect(validatePasswordChange(current, next, confirm)).toBe(expected);
  });

  it("a five-character new password is refused without asking the service; a wrong current one says so", async () => {
    const fake = fakeAuthClient({ session: SESSION });
    render(withAuth(<AccountSection />));
    expect(await screen.findByText("ada@example.com")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Change Password" }));
    const fill = (current: string, next: string) => {
      fireEvent.change(screen.getByPlaceholderText("Enter current password"), { target: { value: current } });
      fireEvent.change(screen.getByPlaceholderText("Min. 6 characters"), { target: { value: next } });
      fireEvent.change(screen.getByPlaceholderText("Confirm new password"), { target: { value: next } });
      fireEvent.click(screen.getByRole("button", { name: "Update Password" }));
    };
    fill("old-pass", "abcde");
    expect(await screen.findByText("New password must be at least 6 characters")).toBeTruthy();
    expect(fake.auth.signInWithPassword).not.toHaveBeenCalled();

    fake.auth.signInWithPassword.mockResolvedValueOnce({ data: {}, error: { message: "Invalid login credentials" } });
    fill("wrong-pass", "abcdef");
    expect(await screen.findByText("Current password is incorrect")).toBeTruthy();
    expect(fake.auth.signInWithPassword).toHaveBeenCalledWith({ email: "ada@example.com", password: "wrong-pass" });
    expect(fake.auth.updateUser).not.toHaveBeenCalled();

    fill("old-pass", "abcdef");
    expect(await screen.findByText("Password changed successfully!")).toBeTruthy();
    expect(fake.auth.updateUser).toHaveBeenCalledWith({ password: "abcdef" });
  });
});
