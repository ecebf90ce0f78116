import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AuthProvider } from "../auth/AuthProvider";
import { setAuthClientForTests } from "../../platform/authClient";
import { OnboardingProvider } from "../onboarding/OnboardingProvider";
import { createQueryClient } from "../queryClient";
import type Database from "better-sqlite3";
import { queryKeys } from "../../data/queryKeys";
import { getAllSettings } from "../../data/settings";
import { installSqlShell, openTestDatabase, SECRET_PREFIX, UNOPENABLE_SECRET } from "../../data/testing/sqliteShell";
import { OpenApiKeysButton } from "./openSettingsSection";
import { DATA_PRIVACY_STATEMENT } from "../privacyStatement";
import { fakeAuthClient, installFakeShell } from "../../platform/testing/fakeShell";
import { FALSE_PRIVACY_CLAIMS } from "../testing/privacyClaims";
import Settings from "./Settings";

type Row = Record<string, unknown>;

/** A settings table and a statement log behind the fake SQL plugin. */
function sqlBackend(initial: Record<string, string>, failOn?: RegExp) {
  const settings = new Map(Object.entries(initial));
  const statements: string[] = [];
  return {
    settings,
    statements,
    handlers: {
      "plugin:sql|load": (a: Row) => a.db,
      // stored secrets in this fake are kept as plain text
      "plugin:secret|unprotect_each": (a: Row) => a.values,
      "plugin:sql|select": (a: Row) => {
        const query = String(a.query);
        const values = a.values as string[];
        if (query.startsWith("SELECT value FROM settings WHERE key = ?")) {
          return settings.has(values[0]) ? [{ value: settings.get(values[0]) }] : [];
        }
        if (query.includes("sqlite_master")) return [];
        return [];
      },
      "plugin:sql|execute": (a: Row) => {
        const query = String(a.query);
        statements.push(query);
        if (failOn?.test(query)) throw `${query}: database is locked`;
        const values = a.values as string[];
        if (query.startsWith("INSERT INTO settings")) settings.set(values[0], values[1]);
        if (query.startsWith("DELETE FROM settings WHERE key = 'youtube_refresh_token'")) settings.delete("youtube_refresh_token");
        return { rowsAffected: 1, lastInsertId: 0 };
      },
    },
  };
}

let shell: { uninstall(): void } | undefined;

function renderSettings(initial: Record<string, string>, failOn?: RegExp) {
  const backend = sqlBackend(initial, failOn);
  shell = installFakeShell(backend.handlers);
  renderPage();
  return backend;
}

function renderPage() {
  fakeAuthClient({ session: { access_token: "at", user: { id: "u", email: "ada@example.com" } } });
  const client = createQueryClient();
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={["/settings"]}>
        <AuthProvider>
          <OnboardingProvider>
            <Settings />
          </OnboardingProvider>
        </AuthProvider>
      </MemoryRouter>
    </QueryClientProvider>,
  );
  return client;
}

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  localStorage.clear();
});

afterEach(() => {
  cleanup();
  shell?.uninstall();
  setAuthClientForTests(null);
});

describe("Settings page", () => {
  it("opens on the Voice section and shows the version from the shell", async () => {
    renderSettings({ user_name: "Ada" });
    expect(await screen.findByText("Voice Settings")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Preferences" }));
    await waitFor(() => expect(screen.getByTestId("settings-version").textContent).toBe("Version 1.0.0"));
  });

  it("stores a name trimmed and then shows it with 'Name saved'", async () => {
    const backend = renderSettings({ user_name: "Ada" });
    await screen.findByText("Voice Settings");
    fireEvent.click(screen.getByRole("button", { name: "Preferences" }));
    const field = (await screen.findByDisplayValue("Ada")) as HTMLInputElement;
    expect(screen.getByText("Name saved")).toBeTruthy();
    fireEvent.change(field, { target: { value: "  Grace  " } });
    expect(screen.queryByText("Name saved")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(backend.settings.get("user_name")).toBe("Grace"));
    await waitFor(() => expect(field.value).toBe("Grace"));
    expect(screen.getByText("Name saved")).toBeTruthy();
  });

  it("theme cards switch the theme; sakura then ember leaves no sakura class", async () => {
    renderSettings({ user_name: "Ada" });
    await screen.findByText("Voice Settings");
    fireEvent.click(screen.getByRole("button", { name: "Appearance" }));
    fireEvent.click(screen.getByRole("button", { name: /Sakura Day/ }));
    expect(document.documentElement.classList.contains("theme-sakura")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: /Ember/ }));
    expect(document.documentElement.classList.contains("theme-sakura")).toBe(false);
    expect(document.documentElement.getAttribute("data-theme")).toBe("ember");
    fireEvent.click(screen.getByRole("switch", { name: "Ambient Effects" }));
    expect(localStorage.getItem("quorvantis-ambient")).toBe("false");
  });

  it("disconnects YouTube by deleting the stored refresh token", async () => {
    const backend = renderSettings({ user_name: "Ada", youtube_refresh_token: "rt" });
    await screen.findByText("Voice Settings");
    fireEvent.click(screen.getByRole("button", { name: "My Channels" }));
    fireEvent.click(await screen.findByRole("button", { name: "Disconnect YouTube Account" }));
    expect(await screen.findByText(/No YouTube account connected/)).toBeTruthy();
    expect(backend.settings.has("youtube_refresh_token")).toBe(false);
  });

  it("a reset that fails part-way keeps the dialog open with its buttons enabled again", async () => {
    const backend = renderSettings({ user_name: "Ada" }, /DELETE FROM channels$/);
    await screen.findByText("Voice Settings");
    fireEvent.click(screen.getByRole("button", { name: "Account" }));
    fireEvent.click(screen.getByRole("button", { name: "Reset All Data" }));
    fireEvent.click(screen.getByRole("button", { name: "Yes, Reset Everything" }));
    await waitFor(() => expect(console.error).toHaveBeenCalledWith("Failed to reset app data:", expect.anything()));
    const confirm = screen.getByRole("button", { name: "Yes, Reset Everything" }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(false);
    expect(backend.statements).toEqual([
      "DELETE FROM scripts",
      "DELETE FROM script_jobs",
      "DELETE FROM channel_categories",
      "DELETE FROM channels",
    ]);
  });
});

describe("privacy texts", () => {
  it.each([
    ["Preferences", "Data Storage"],
    ["Disclaimers", "Data Storage & Privacy"],
  ])("%s > %s says what stays on the device and what is sent where", async (section, title) => {
    renderSettings({ user_name: "Ada" });
    await screen.findByText("Voice Settings");
    fireEvent.click(screen.getByRole("button", { name: section }));
    const card = (await screen.findByRole("heading", { name: title })).closest("section")!;
    expect(card.textContent).toContain(DATA_PRIVACY_STATEMENT);
    for (const claim of FALSE_PRIVACY_CLAIMS) expect(document.body.textContent).not.toContain(claim);
  });
});

describe("API keys", () => {
  const CLIENT_ID = "1234-abc.apps.googleusercontent.com";
  const SECRET = "GOCSPX-settings-Secret_9";
  let db: Database.Database;

  /** The Settings page over a real SQLite settings table with `rows` stored as given. */
  function renderOver(rows: Record<string, string>) {
    db = openTestDatabase();
    for (const [key, value] of Object.entries(rows)) db.prepare("INSERT INTO settings (key, value) VALUES (?, ?)").run(key, value);
    shell = installSqlShell(db);
    return renderPage();
  }
  const storedValue = (key: string) =>
    (db.prepare("SELECT value FROM settings WHERE key = ?").get(key) as { value: string } | undefined)?.value;
  const secretField = () => screen.getByLabelText("Client Secret") as HTMLInputElement;

  async function openSection(name: string) {
    await screen.findByText("Voice Settings");
    fireEvent.click(screen.getByRole("button", { name }));
  }

  it.each([
    ["nothing", true, {}],
    ["the id alone", true, { google_client_id: CLIENT_ID }],
    ["the secret alone", true, { google_client_secret: `${SECRET_PREFIX}c2VjcmV0` }],
    ["both", false, { google_client_id: CLIENT_ID, google_client_secret: `${SECRET_PREFIX}c2VjcmV0` }],
  ])("My Channels with %s stored leads to API Keys: %s", async (_, leads, rows) => {
    renderOver({ user_name: "Ada", ...rows });
    if (!leads) {
      await openSection("API Keys");
      await screen.findByText("API keys saved");
      fireEvent.click(screen.getByRole("button", { name: "My Channels" }));
      await screen.findByText(/No YouTube account connected/);
      expect(screen.queryByRole("button", { name: "Open API Keys" })).toBeNull();
      return;
    }
    await openSection("My Channels");
    await screen.findByText(/No YouTube account connected/);
    fireEvent.click(await screen.findByRole("button", { name: "Open API Keys" }));
    expect(screen.getByLabelText("Google OAuth Client ID")).toBeTruthy();
    expect(screen.getByText(/"Desktop app" kind/)).toBeTruthy();
  });

  it("saves the id in the clear and the secret protected; the pages read both back plain", async () => {
    const client = renderOver({ user_name: "Ada" });
    // the settings as My Channels read them earlier; its query does not refetch when it mounts again
    await client.prefetchQuery({ queryKey: queryKeys.settings, queryFn: getAllSettings });
    await openSection("API Keys");
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText("Google OAuth Client ID"), { target: { value: `  ${CLIENT_ID} ` } });
    expect(save.disabled).toBe(true);
    fireEvent.change(secretField(), { target: { value: SECRET } });
    fireEvent.click(save);
    await screen.findByText("API keys saved");
    expect(storedValue("google_client_id")).toBe(CLIENT_ID);
    const raw = storedValue("google_client_secret")!;
    expect(raw.startsWith(SECRET_PREFIX)).toBe(true);
    expect(raw).not.toContain(SECRET);
    expect(secretField().value).toBe("");
    expect(secretField().placeholder).toBe("Saved (leave empty to keep it)");
    await waitFor(() =>
      expect(client.getQueryData(queryKeys.settings)).toEqual({ user_name: "Ada", google_client_id: CLIENT_ID, google_client_secret: SECRET }),
    );
  });

  it.each([
    ["protected", `${SECRET_PREFIX}${Buffer.from(SECRET).toString("base64")}`],
    ["in the clear", SECRET],
  ])("a secret stored %s is never shown, and saving a new id with the field empty keeps it", async (_, stored) => {
    renderOver({ user_name: "Ada", google_client_id: "old-id", google_client_secret: stored });
    await openSection("API Keys");
    const idField = (await screen.findByDisplayValue("old-id")) as HTMLInputElement;
    await screen.findByText("API keys saved");
    expect(secretField().value).toBe("");
    expect(secretField().type).toBe("password");
    expect(document.body.innerHTML).not.toContain(SECRET);
    fireEvent.change(idField, { target: { value: CLIENT_ID } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("API keys saved");
    expect(storedValue("google_client_id")).toBe(CLIENT_ID);
    expect(storedValue("google_client_secret")).toBe(stored);
    await expect(getAllSettings()).resolves.toMatchObject({ google_client_id: CLIENT_ID, google_client_secret: SECRET });
  });

  // A keyring reset or a database copied from another computer: the sealed secret cannot be opened.
  it("a stored secret that cannot be opened: the error's Open API Keys leads to API Keys, which asks for the secret again", async () => {
    const MISSING = "Google OAuth credentials not configured. Please add your Client ID and Client Secret in Settings > API Keys.";
    db = openTestDatabase();
    db.prepare(
      "INSERT INTO settings (key, value) VALUES ('user_name', 'Ada'), ('google_client_id', ?), ('google_client_secret', ?)",
    ).run(CLIENT_ID, UNOPENABLE_SECRET);
    shell = installSqlShell(db);
    // what My Channels hands Connect: the id still reads, the secret is absent (so the exchange names API Keys)
    await expect(getAllSettings()).resolves.toEqual({ user_name: "Ada", google_client_id: CLIENT_ID });
    fakeAuthClient({ session: { access_token: "at", user: { id: "u", email: "ada@example.com" } } });
    render(
      <QueryClientProvider client={createQueryClient()}>
        <MemoryRouter initialEntries={["/research"]}>
          <AuthProvider>
            <OnboardingProvider>
              <Routes>
                <Route path="/research" element={<OpenApiKeysButton text={MISSING} />} />
                <Route path="/settings" element={<Settings />} />
              </Routes>
            </OnboardingProvider>
          </AuthProvider>
        </MemoryRouter>
      </QueryClientProvider>,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Open API Keys" }));

    await screen.findByText("The stored Client Secret could not be read on this computer. Please enter it again.");
    expect(await screen.findByDisplayValue(CLIENT_ID)).toBeTruthy();
    expect(screen.queryByText("API keys saved")).toBeNull();
    expect(secretField().placeholder).toBe("Enter client secret");
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(secretField(), { target: { value: SECRET } });
    fireEvent.click(save);
    await screen.findByText("API keys saved");
    expect(screen.queryByText(/could not be read/)).toBeNull();
    await expect(getAllSettings()).resolves.toEqual({ user_name: "Ada", google_client_id: CLIENT_ID, google_client_secret: SECRET });
  });
});
