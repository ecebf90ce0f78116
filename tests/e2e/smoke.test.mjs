import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ipc, startApp } from "./lib/app.mjs";
import { launchBrowser } from "./lib/browser.mjs";

describe("serve mode smoke", () => {
  let app;
  let browser;

  before(async () => {
    app = await startApp();
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("renders the page, completes a command round trip and drops the token from the address", async () => {
    const page = await browser.newPage();
    const consoleErrors = [];
    page.on("console", (msg) => {
      if (msg.type() === "error") consoleErrors.push(msg.text());
    });
    await page.goto(app.url);

    await page.getByText("Quorvantis", { exact: true }).first().waitFor();
    const quota = page.getByTestId("quota");
    await quota.waitFor();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="quota"]')?.textContent === "0",
      null,
      { timeout: 10000 },
    );
    assert.equal(await quota.textContent(), "0");

    assert.equal(await page.evaluate(() => location.hash), "");
    assert.ok(!page.url().includes(app.token), "token must not stay in the address");
    assert.equal(await page.evaluate(() => sessionStorage.getItem("quorvantis-token")), app.token);
    assert.equal(
      await page.evaluate(() => document.documentElement.classList.contains("theme-loaded")),
      true,
    );
    // No policy violations or failed loads on the way.
    assert.deepEqual(
      consoleErrors.filter((t) => /Content Security Policy|Failed to load/i.test(t)),
      [],
    );
    assert.deepEqual(browser.pageErrors, []);
  });

  it("refuses commands without the right token", async () => {
    const wrong = await ipc(app, "get_quota_usage", {}, { token: "0".repeat(64) });
    assert.equal(wrong.status, 401);
    const right = await ipc(app, "get_quota_usage", {});
    assert.deepEqual(right, { status: 200, body: 0 });
  });
});
