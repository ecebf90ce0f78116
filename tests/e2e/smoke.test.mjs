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
    const policyViolations = [];
    const failedAssets = [];
    page.on("console", (msg) => {
      if (msg.type() === "error" && /Content Security Policy/i.test(msg.text())) policyViolations.push(msg.text());
    });
    // Commands may answer 400 with their error text; assets must all load.
    page.on("response", (response) => {
      const { pathname } = new URL(response.url());
      if (response.status() >= 400 && !pathname.startsWith("/ipc/")) failedAssets.push(`${response.status()} ${pathname}`);
    });
    page.on("requestfailed", (request) => failedAssets.push(`failed ${request.url()}`));
    await page.goto(app.url);

    assert.equal(await page.title(), "Quorvantis");
    await page.locator("h1", { hasText: "Quorvantis" }).first().waitFor({ state: "attached" });
    const quota = page.getByTestId("quota");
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
    assert.deepEqual(policyViolations, []);
    assert.deepEqual(failedAssets, []);
    assert.deepEqual(browser.pageErrors, []);
  });

  it("refuses commands without the right token", async () => {
    const wrong = await ipc(app, "get_quota_usage", {}, { token: "0".repeat(64) });
    assert.equal(wrong.status, 401);
    const right = await ipc(app, "get_quota_usage", {});
    assert.deepEqual(right, { status: 200, body: 0 });
  });
});
