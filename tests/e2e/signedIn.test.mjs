import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ipc, startApp } from "./lib/app.mjs";
import { launchBrowser } from "./lib/browser.mjs";

// No account service is reachable: a stored, unexpired session is restored from local storage
// alone, which is enough to drive the signed-in frame (dock, routes, Settings).
const OFFLINE = {
  QUORVANTIS_UPDATE_URL: "http://127.0.0.1:9/updater.json",
  QUORVANTIS_AUTH_URL: "http://127.0.0.1:9",
  QUORVANTIS_AUTH_KEY: "test-publishable-key",
};

const now = Math.floor(Date.now() / 1000);
const STORED_SESSION = {
  access_token: "e2e-access-token",
  refresh_token: "e2e-refresh-token",
  token_type: "bearer",
  expires_in: 3600 * 24,
  expires_at: now + 3600 * 24,
  user: { id: "00000000-0000-4000-8000-000000000001", aud: "authenticated", role: "authenticated", email: "ada@example.com", app_metadata: {}, user_metadata: {}, created_at: new Date().toISOString() },
};

describe("signed-in frame", () => {
  let app;
  let browser;
  let missing = null;

  before(async () => {
    app = await startApp({ env: OFFLINE });
    const named = await ipc(app, "plugin:sql|execute", {
      db: "sqlite:quorvantis.db",
      query: "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      values: ["user_name", "Ada"],
    });
    if (named.status !== 200) missing = `plugin:sql|execute answered ${named.status} ${JSON.stringify(named.body)}`;
    browser = await launchBrowser();
    await browser.context.addInitScript((session) => {
      localStorage.setItem("quorvantis-auth-session", JSON.stringify(session));
    }, STORED_SESSION);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("dock navigation, lazily loaded Settings, theme and ambient switches, sign-out", async (t) => {
    if (missing) return t.skip(`the SQL plugin is not in this build yet (${missing})`);
    const page = await browser.newPage();
    await page.goto(app.url);
    const dock = page.getByRole("navigation", { name: "Main" });
    await dock.waitFor({ timeout: 15000 });
    assert.equal(new URL(page.url()).pathname, "/");

    await dock.getByRole("button", { name: "Settings" }).click();
    await page.getByText("Manage your preferences and appearance.").waitFor();
    assert.equal(new URL(page.url()).pathname, "/settings");
    assert.equal(await dock.getByRole("button", { name: "Settings" }).getAttribute("aria-current"), "page");

    await page.getByRole("button", { name: "Appearance" }).click();
    await page.getByRole("button", { name: /Ember/ }).click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "ember");
    assert.equal(await page.evaluate(() => localStorage.getItem("quorvantis-theme")), "ember");
    assert.equal(await page.getByTestId("ambient-overlay").count(), 1);
    await page.getByRole("switch", { name: "Ambient Effects" }).click();
    assert.equal(await page.getByTestId("ambient-overlay").count(), 0);

    // An unknown path keeps the frame with an empty content area.
    await page.evaluate(() => {
      history.pushState(null, "", "/no-such-page");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await page.waitForFunction(() => document.querySelector('[data-testid="page-area"]')?.childElementCount === 0);
    assert.equal(await dock.count(), 1);

    await dock.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByText("ada@example.com").waitFor();
    await page.getByRole("button", { name: "Log Out" }).click();
    await page.getByText("Sign in to your Quorvantis account").waitFor({ timeout: 15000 });
  });
});
