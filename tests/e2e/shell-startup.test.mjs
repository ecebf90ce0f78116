import assert from "node:assert/strict";
import net from "node:net";
import { rm } from "node:fs/promises";
import { before, describe, it } from "node:test";
import { startApp } from "./lib/app.mjs";
import { launchBrowser } from "./lib/browser.mjs";
import {
  SIGN_IN_TEXT,
  consoleLine,
  offlineEnv,
  offlineSession,
  startSignedIn,
  storeUserName,
  withShellApp,
} from "./lib/shellSetup.mjs";

const USER = { email: "test@example.com", password: "correct-horse" };

describe("minimum version from the account service", () => {
  const ctx = withShellApp({ accountArgs: ["--user", `${USER.email}:${USER.password}`], opener: true });
  before(async () => {
    if (!ctx.missing) await startSignedIn(ctx.browser.context, await ctx.account.passwordSession(USER.email, USER.password));
  });

  // The gate reads the service once, when the signed-in frame mounts: a fresh page per row.
  const cases = [
    { minVersion: "1.0.1", required: true },
    { minVersion: "1.0", required: false },
    { minVersion: "1.0.0-beta", required: false },
    { minVersion: "1.10", required: true },
  ];
  for (const { minVersion, required } of cases) {
    it(`min_version ${JSON.stringify(minVersion)} ${required ? "requires an update" : "lets the application run"}`, async (t) => {
      if (ctx.missing) return t.skip(ctx.missing);
      const { account, app, browser } = ctx;
      await account.control("app_config", { key: "min_version", value: minVersion });
      const page = await browser.newPage();
      await page.goto(app.url);
      const dock = page.getByRole("navigation", { name: "Main" });
      const gate = page.getByRole("heading", { name: "Update Required" });
      await gate.or(dock).waitFor({ timeout: 15000 });
      if (required) {
        // Nothing of the application around it, not even after the check settled.
        await page.getByText("Current version: 1.0.0").waitFor();
        assert.equal(await dock.count(), 0);
      } else {
        assert.equal(await gate.count(), 0);
      }
      await page.close();
    });
  }

  it("Download Update opens only an https address, only in the system browser", async (t) => {
    if (ctx.missing) return t.skip(ctx.missing);
    const { account, app, browser, opener } = ctx;
    await account.control("app_config", { key: "min_version", value: "2.0" });
    const rows = [
      { url: "https://quorvantis.example/download", opened: true },
      { url: "http://quorvantis.example/download", opened: false },
      { url: "file:///etc/passwd", opened: false },
    ];
    for (const { url, opened } of rows) {
      await account.control("app_config", { key: "download_url", value: url });
      const page = await browser.newPage();
      await page.goto(app.url);
      await page.getByRole("heading", { name: "Update Required" }).waitFor({ timeout: 15000 });
      const before = (await opener.opened()).length;
      const pages = browser.context.pages().length;
      const refused = consoleLine(page, /Not opening the download address/);
      await page.getByRole("button", { name: "Download Update" }).click();
      if (opened) {
        refused.catch(() => {});
        assert.equal((await opener.waitForOpened(before + 1)).at(-1), url);
      } else {
        // The refusal is settled once the page has said so.
        await refused;
        assert.equal((await opener.opened()).length, before, `${url} was handed to xdg-open`);
      }
      assert.equal(browser.context.pages().length, pages, `${url} opened a page inside the browser`);
      await page.close();
    }
  });
});

describe("start-up without outside services", () => {
  it("an unreachable account service lets a signed-in user in", async (t) => {
    const app = await startApp({ env: await offlineEnv() });
    const browser = await launchBrowser();
    try {
      const missing = await storeUserName(app);
      if (missing) return t.skip(missing);
      await startSignedIn(browser.context, offlineSession("off@example.com"));
      const page = await browser.newPage();
      // The account client retries a failed read a few times before it gives up.
      const versionCheckFailed = consoleLine(page, /^Failed to check app version|^Version check error/, 40000);
      await page.goto(app.url);
      await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 15000 });
      await versionCheckFailed;
      assert.equal(await page.getByRole("heading", { name: "Update Required" }).count(), 0);
      assert.equal(await page.getByRole("navigation", { name: "Main" }).count(), 1);
    } finally {
      await browser.close();
      await app.stop();
    }
  });

  it("the start-up gate gives up on an update server that never answers and shows the sign-in screen", async (t) => {
    // Accepts connections and never answers: only the gate's own time-out can end the check.
    const held = [];
    const silent = net.createServer((socket) => held.push(socket));
    await new Promise((resolve) => silent.listen(0, "127.0.0.1", resolve));
    const updateUrl = `http://127.0.0.1:${silent.address().port}/updater.json`;
    const app = await startApp({ env: { ...(await offlineEnv()), QUORVANTIS_UPDATE_URL: updateUrl } });
    const browser = await launchBrowser();
    try {
      const missing = await storeUserName(app);
      if (missing) return t.skip(missing);
      const page = await browser.newPage();
      const timedOut = consoleLine(page, /^Update check timed out, continuing to app$/);
      await page.goto(app.url);
      await page.getByText("Checking for updates...").waitFor({ timeout: 15000 });
      await page.getByText(SIGN_IN_TEXT).waitFor({ timeout: 15000 });
      await timedOut;
      // The check was really asked for and is still unanswered: the gate did not wait for it.
      assert.ok(held.length >= 1, "the update manifest was never requested");
      assert.ok(held.some((socket) => !socket.destroyed), "the update request ended before the gate opened");
      assert.equal(await page.getByText("Update failed, continuing...").count(), 0);
    } finally {
      await browser.close();
      await app.stop();
      held.forEach((socket) => socket.destroy());
      silent.close();
    }
  });
});

describe("theme across a restart of the program", () => {
  it("the theme chosen in Settings is the theme of the next start", async (t) => {
    const env = await offlineEnv();
    let app = await startApp({ env });
    const browser = await launchBrowser();
    const roots = [app.dirs.root];
    try {
      const missing = await storeUserName(app);
      if (missing) return t.skip(missing);
      await browser.context.addInitScript((session) => {
        localStorage.setItem("quorvantis-auth-session", JSON.stringify(session));
      }, offlineSession("theme@example.com"));
      let page = await browser.newPage();
      await page.goto(app.url);
      const dock = page.getByRole("navigation", { name: "Main" });
      await dock.getByRole("button", { name: "Settings" }).click({ timeout: 15000 });
      await page.getByRole("button", { name: "Appearance" }).click();
      await page.getByRole("button", { name: /Sakura/ }).click();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "sakura");
      await page.close();

      // Same port, so the page's origin (and its storage) is the same, as the window's is.
      await app.stop({ keepData: true });
      app = await startApp({ env, port: app.port, dataHome: app.dirs.data, stateHome: app.dirs.state });
      roots.push(app.dirs.root);
      page = await browser.newPage();
      await page.goto(app.url);
      await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 15000 });
      const root = await page.evaluate(() => ({
        theme: document.documentElement.dataset.theme,
        classes: [...document.documentElement.classList].filter((c) => c.startsWith("theme-")).sort(),
      }));
      assert.deepEqual(root, { theme: "sakura", classes: ["theme-loaded", "theme-sakura"] });
    } finally {
      await browser.close();
      await app.stop();
      for (const dir of roots) await rm(dir, { recursive: true, force: true });
    }
  });
});
