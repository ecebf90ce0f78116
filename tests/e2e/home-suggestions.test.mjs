import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { sqlExecute, sqlSelect, startSignedIn } from "./lib/researchSetup.mjs";

// The welcome screen's suggestion chips on the real database: the chips shown last time come last,
// so with no channel connected the one chip not shown before is picked first.
const SHOTS = process.env.QUORVANTIS_SCREENSHOT_DIR ?? path.join(tmpdir(), "quorvantis-screenshots");

describe("home suggestion chips", () => {
  let app;
  let browser;
  let skip = null;

  before(async () => {
    ({ app, browser, missing: skip } = await startSignedIn());
    if (!skip) {
      await sqlExecute(app, "INSERT INTO settings (key, value) VALUES ('last_shown_suggestions', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", [
        JSON.stringify(["help_write_script", "give_hook", "what_post_this_week"]),
      ]);
    }
    await mkdir(SHOTS, { recursive: true });
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("lists the trending niches and records the click", async (t) => {
    if (skip) return t.skip(skip);
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(app.url);
    const chips = page.getByTestId("suggestion-chips");
    await chips.waitFor({ timeout: 20000 });
    assert.equal(await chips.getByRole("button").count(), 3);
    await page.screenshot({ path: path.join(SHOTS, "home-chips.png") });
    await chips.getByRole("button", { name: /What niches are trending\?/ }).click();
    await page.getByText("Here are the trending niches right now:").waitFor();
    await page.getByText("AI & Automation").waitFor();
    const clicks = await sqlSelect(app, "SELECT suggestion_id FROM suggestion_clicks");
    assert.deepEqual(clicks.map((r) => r.suggestion_id), ["trending_niches"]);
    const stored = await sqlSelect(app, "SELECT value FROM settings WHERE key = 'last_shown_suggestions'");
    assert.ok(JSON.parse(stored[0].value).includes("trending_niches"));
  });
});
