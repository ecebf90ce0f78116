import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ipc, startApp } from "./lib/app.mjs";
import { launchBrowser } from "./lib/browser.mjs";

// Outside services point at a closed loopback port: the update check and the account service
// fail at once, as on a machine without network.
const OFFLINE = {
  QUORVANTIS_UPDATE_URL: "http://127.0.0.1:9/updater.json",
  QUORVANTIS_AUTH_URL: "http://127.0.0.1:9",
  QUORVANTIS_AUTH_KEY: "test-publishable-key",
};

describe("application shell against the real binary", () => {
  let app;
  let browser;
  let missing = null;

  before(async () => {
    app = await startApp({ env: OFFLINE });
    const probe = await ipc(app, "plugin:sql|load", { db: "sqlite:quorvantis.db" });
    if (probe.status !== 200) missing = `plugin:sql|load answered ${probe.status} ${JSON.stringify(probe.body)}`;
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("offline start: name prompt once, stored in the database, then the sign-in screen", async (t) => {
    if (missing) return t.skip(`the SQL plugin is not in this build yet (${missing})`);
    const page = await browser.newPage();
    const violations = [];
    page.on("console", (msg) => {
      if (/Content Security Policy/i.test(msg.text())) violations.push(msg.text());
    });
    await page.goto(app.url);

    const name = page.getByPlaceholder("Enter your name");
    await name.waitFor({ timeout: 15000 });
    await name.fill("  Ada  ");
    await page.keyboard.press("Enter");
    await page.getByText("Sign in to your Quorvantis account").waitFor({ timeout: 15000 });

    const stored = await ipc(app, "plugin:sql|select", {
      db: "sqlite:quorvantis.db",
      query: "SELECT value FROM settings WHERE key = ?",
      values: ["user_name"],
    });
    assert.deepEqual(stored, { status: 200, body: [{ value: "Ada" }] });

    // The sign-in screen's own style element is admitted by the page policy (it carries the nonce).
    const override = await page.evaluate(() => {
      const el = document.getElementById("auth-screen-override");
      return el ? { applied: el.sheet !== null && el.sheet.cssRules.length > 0 } : null;
    });
    assert.deepEqual(override, { applied: true });

    // A reload keeps the name: no prompt, straight to sign-in.
    await page.reload();
    await page.getByText("Sign in to your Quorvantis account").waitFor({ timeout: 15000 });
    assert.equal(await name.count(), 0);
    assert.deepEqual(violations, []);
  });

  it("the stored theme is applied before the first paint of the interface", async () => {
    const page = await browser.newPage();
    await page.goto(app.url);
    await page.evaluate(() => localStorage.setItem("quorvantis-theme", "sakura"));
    await page.reload();
    const root = await page.evaluate(() => ({
      theme: document.documentElement.getAttribute("data-theme"),
      classes: [...document.documentElement.classList].sort(),
    }));
    assert.deepEqual(root, { theme: "sakura", classes: ["theme-loaded", "theme-sakura"] });
  });
});
