import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "./lib/app.mjs";
import { launchBrowser } from "./lib/browser.mjs";
import { fakePath, startFake } from "./lib/researchSetup.mjs";
import { openDockPage } from "./lib/voiceSetup.mjs";
import { SIGN_IN_TEXT, recordingOpener, startAccountService, startSignedIn, storeUserName } from "./lib/shellSetup.mjs";

// The Niches page against the account fake's catalogue tables and the backend fake's chat relay,
// with a recording xdg-open in place of the system browser.
const SHOTS = process.env.QUORVANTIS_SCREENSHOT_DIR ?? path.join(tmpdir(), "quorvantis-screenshots");

const IDEAS = Array.from({ length: 9 }, (_, i) => ({
  name: `Spinoff ${i + 1}`,
  description: `Why spinoff ${i + 1} works.`,
  angle: ["Different Subject", "Different Format", "Different Emotion", "Different Audience", "Mashup"][i % 5],
}));

describe("niches page", () => {
  let account;
  let backend;
  let opener;
  let app;
  let browser;
  let skip = null;

  before(async () => {
    if (!fakePath("fake-account") || !fakePath("fake-backend")) {
      skip = "the account or backend fake is not built";
      return;
    }
    account = await startAccountService();
    backend = await startFake("fake-backend");
    opener = await recordingOpener();
    app = await startApp({ env: { ...account.env, ...opener.env, QUORVANTIS_BACKEND_URL: backend.origin } });
    skip = await storeUserName(app);
    browser = await launchBrowser();
    await startSignedIn(browser.context, await account.passwordSession("test@example.com", "correct-horse"));
    await mkdir(SHOTS, { recursive: true });
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    await backend?.stop();
    await account?.stop();
    await opener?.remove();
  });

  it("browses, filters, opens a niche, bends it and uses it", async (t) => {
    if (skip) return t.skip(skip);
    const page = await openDockPage(browser, app, "Niches");
    const count = page.getByTestId("niche-count");
    await count.waitFor({ timeout: 20000 });
    // five published niches; the one published next week stays hidden
    assert.equal(await count.textContent(), "5 niches");
    assert.equal(await page.getByText("AI Pet Portraits").count(), 0);
    await page.screenshot({ path: path.join(SHOTS, "niches-browse.png") });

    await page.getByLabel("Sort by").selectOption("competition");
    const cards = page.getByTestId("niche-card");
    const firstTwo = [await cards.nth(0).textContent(), await cards.nth(1).textContent()];
    assert.ok(firstTwo[0].includes("Forgotten History in 60 Seconds"), firstTwo[0]);
    assert.ok(firstTwo[1].includes("Tiny Apartment Makeovers"), firstTwo[1]);
    assert.ok((await cards.nth(4).textContent()).includes("Stock Market Myths Busted"));
    await page.getByLabel("Heat").selectOption("rising");
    assert.equal(await count.textContent(), "2 niches");
    await page.getByRole("button", { name: "Clear filters" }).click();
    assert.equal(await count.textContent(), "5 niches");

    // detail: sources, hooks and a reference channel opened through xdg-open
    await page.getByText("Forgotten History in 60 Seconds").first().click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("r/AskHistorians").waitFor();
    await dialog.getByRole("button", { name: "Past Lens" }).click();
    assert.deepEqual(await opener.waitForOpened(1), ["https://www.youtube.com/@pastlens"]);
    await dialog.getByRole("button", { name: "Close" }).click();

    // context menu → Niche Bending → eight ideas from the relay
    await backend.script({
      method: "POST",
      path: "/api/claude/chat",
      status: 200,
      body: JSON.stringify({ content: [{ type: "text", text: `Here you go:\n${JSON.stringify(IDEAS)}` }] }),
      times: 1,
    });
    await page.getByText("Budget Meal Prep Under $20").first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Send to Niche Bending" }).click();
    await page.getByText("Full context available - AI will use hooks, style & sources").waitFor();
    await page.getByRole("button", { name: "Bend This Niche" }).click();
    await page.getByText("Generated 8 spinoff ideas!").waitFor();
    assert.equal(await page.getByTestId("niche-idea").count(), 8);
    const relayed = (await backend.requests()).filter((r) => r.path === "/api/claude/chat").map((r) => JSON.parse(r.body));
    assert.equal(relayed.length, 1);
    const prompt = JSON.stringify(relayed[0]);
    assert.ok(prompt.includes("Budget Meal Prep Under $20"), prompt.slice(0, 400));
    assert.ok(prompt.includes("r/EatCheapAndHealthy"));
    await page.waitForTimeout(700); // the cards' entrance animation
    await page.screenshot({ path: path.join(SHOTS, "niches-bending.png") });

    // "Use this niche" lands on the Research page
    await page.getByRole("tab", { name: "Browse" }).click();
    await page.getByText("Tiny Apartment Makeovers").first().click();
    await page.getByRole("button", { name: "Use this niche" }).click();
    await page.waitForURL((url) => url.pathname === "/research");
    assert.equal(await page.evaluate(() => localStorage.getItem("selectedNiche")), "Tiny Apartment Makeovers");
  });

  // Last: every token the service has handed out stops working.
  it("with the stored token refused the page is empty, and signing in again brings the catalogue", async (t) => {
    if (skip) return t.skip(skip);
    await account.control("expire_tokens", {});
    const page = await openDockPage(browser, app, "Niches");
    await page.getByText("New niches drop every Sunday").waitFor({ timeout: 20000 });

    const dock = page.getByRole("navigation", { name: "Main" });
    await dock.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("button", { name: "Log Out" }).click();
    await page.getByText(SIGN_IN_TEXT).waitFor({ timeout: 15000 });
    await page.getByPlaceholder("you@example.com").fill("test@example.com");
    await page.getByPlaceholder("Enter your password").fill("correct-horse");
    await page.getByRole("button", { name: "Sign In" }).click();
    await dock.getByRole("button", { name: "Niches" }).click({ timeout: 15000 });
    const count = page.getByTestId("niche-count");
    await count.waitFor({ timeout: 20000 });
    assert.equal(await count.textContent(), "5 niches");
  });
});
