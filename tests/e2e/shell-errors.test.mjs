import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp } from "./lib/app.mjs";
import { launchBrowser } from "./lib/browser.mjs";
import { offlineEnv, offlineSession, startSignedIn, storeUserName } from "./lib/shellSetup.mjs";

// Production builds carry no switch that makes a page fail. The test makes one of its own: the
// browser is handed a stand-in for the lazily loaded Settings module that wraps the real one and
// throws while the page's flag `__qvSettingsThrows` is set.
const SETTINGS_CHUNK = /\/assets\/Settings-[\w-]+\.js$/;

function throwingSettings(realPath) {
  return [
    `import RealSettings from ${JSON.stringify(`${realPath}?real`)};`,
    "export default function Settings() {",
    '  if (globalThis.__qvSettingsThrows) throw new Error("Settings exploded on purpose");',
    "  return RealSettings();",
    "}",
  ].join("\n");
}

describe("a page that throws", () => {
  let app;
  let browser;
  let missing = null;

  before(async () => {
    app = await startApp({ env: await offlineEnv() });
    missing = await storeUserName(app);
    browser = await launchBrowser();
    await startSignedIn(browser.context, offlineSession("err@example.com"));
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("shows the error screen in the content area; the dock still leads to other pages and back", async (t) => {
    if (missing) return t.skip(missing);
    const page = await browser.newPage();
    let substituted = 0;
    await page.route(SETTINGS_CHUNK, (route) => {
      substituted += 1;
      return route.fulfill({ contentType: "text/javascript", body: throwingSettings(new URL(route.request().url()).pathname) });
    });
    await page.goto(app.url);
    const dock = page.getByRole("navigation", { name: "Main" });
    await dock.waitFor({ timeout: 15000 });
    await page.evaluate(() => (globalThis.__qvSettingsThrows = true));

    await dock.getByRole("button", { name: "Settings" }).click();
    const errorScreen = page.getByRole("alert").filter({ hasText: "Something went wrong" });
    await errorScreen.waitFor();
    assert.equal(substituted, 1, "the Settings module was not the stand-in");
    assert.equal(await errorScreen.locator("pre").textContent(), "Settings exploded on purpose");
    assert.equal(await dock.getByRole("button", { name: "Settings" }).getAttribute("aria-current"), "page");

    // The dock lies outside the failed page.
    await dock.getByRole("button", { name: "Research" }).click();
    await page.getByRole("heading", { name: "Research" }).waitFor({ timeout: 15000 });
    assert.equal(await errorScreen.count(), 0);

    // Coming back tries the page afresh; "Try Again" recovers in place once the fault is gone.
    await dock.getByRole("button", { name: "Settings" }).click();
    await errorScreen.waitFor();
    await page.evaluate(() => (globalThis.__qvSettingsThrows = false));
    await errorScreen.getByRole("button", { name: "Try Again" }).click();
    await page.getByText("Manage your preferences and appearance.").waitFor();
    assert.equal(await errorScreen.count(), 0);
    assert.equal(new URL(page.url()).pathname, "/settings");
  });
});
