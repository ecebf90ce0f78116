import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp } from "./lib/app.mjs";
import { launchBrowser } from "./lib/browser.mjs";
import { fakePath, sqlExecute } from "./lib/researchSetup.mjs";
import { startAccountService, startSignedIn, storeUserName } from "./lib/shellSetup.mjs";

// The app's dialogs in a real browser against the real program: each opens with the focus inside
// it and goes away on Escape (Send to Vault, which holds an editable script, only by its own
// buttons); one held mid-operation stays, and so does one the user typed into. The account fake serves the sign-in
// and the niche catalogue; everything else is seeded into the real database.

const CHANNEL = { id: "UCdialogsFinance00000001", name: "Money Minute" };

/** The page's own errors; the signed-in set-up's storage script fails harmlessly on about:blank. */
const pageErrors = (browser) => browser.pageErrors.filter((e) => !/Failed to read the '(local|session)Storage' property.*Access is denied/.test(e));

const rightClick = (locator) => locator.click({ button: "right" });

/** A press on the dialog's backdrop, beside the card. */
async function clickBeside(dialog) {
  const backdrop = await dialog.locator("..").boundingBox();
  const card = await dialog.boundingBox();
  await dialog.page().mouse.click((backdrop.x + card.x) / 2, card.y + card.height / 2);
}
const categoryCard = (page) => page.getByTestId("category-card").filter({ hasText: "Finance" });
const vaultCard = (page) => page.getByTestId("vault-card").filter({ hasText: "Compound interest explained" });

async function researchMenu(page, item) {
  await page.getByRole("group", { name: "Chart mode" }).getByRole("button", { name: "Categories" }).click();
  await rightClick(categoryCard(page));
  await page.getByRole("menuitem", { name: item }).click();
}

async function vaultMenu(page, item) {
  await vaultCard(page).getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: item }).click();
}

// [dialog name, page, how it is opened, whether Escape closes it]
const DIALOGS = [
  ["Add Channel", "/research", (page) => page.getByRole("button", { name: "Add", exact: true }).click()],
  ["Rename Category", "/research", (page) => researchMenu(page, "Rename")],
  ["Choose Colour", "/research", (page) => researchMenu(page, "Change Colour")],
  ["Delete Category", "/research", (page) => researchMenu(page, "Delete")],
  [
    "Connect YouTube Account",
    "/research",
    async (page) => {
      await page.getByRole("group", { name: "Research side" }).getByRole("button", { name: "My Channels" }).click();
      await page.getByRole("button", { name: "Connect with Google for full analytics" }).click();
    },
  ],
  [
    "Not Rewritten",
    "/scripts",
    async (page) => {
      await categoryCard(page).click();
      await page.getByTestId("script-card").first().getByRole("button", { name: "Send to VoiceLab" }).click();
    },
  ],
  [
    "Load Scraped Script",
    "/scripts",
    async (page) => {
      await page.getByRole("tab", { name: "Rewrite" }).click();
      await page.getByLabel("Category").selectOption({ label: "Finance" });
      await page.getByRole("button", { name: "Load Scraped Script" }).click();
    },
  ],
  ["Compound interest explained", "/vault", (page) => vaultCard(page).locator("h3").click()],
  ["Change Category", "/vault", (page) => vaultMenu(page, "Change Category")],
  ["Delete Entry?", "/vault", (page) => vaultMenu(page, "Delete Entry")],
  [
    "Send to Vault",
    "/voicelab",
    async (page) => {
      await page.getByRole("button", { name: "Continue Last Session" }).click();
      await page.getByRole("button", { name: "Send to Vault" }).click();
    },
    false,
  ],
  [
    "Confirm Data Reset",
    "/settings",
    async (page) => {
      await page.getByRole("button", { name: "Account" }).click();
      await page.getByRole("button", { name: "Reset All Data" }).click();
    },
  ],
  ["Forgotten History in 60 Seconds", "/niches", (page) => page.getByText("Forgotten History in 60 Seconds").first().click()],
];

describe("dialogs", () => {
  let account;
  let app;
  let browser;
  let skip = null;

  before(async () => {
    if (!fakePath("fake-account")) {
      skip = "the account fake is not built";
      return;
    }
    account = await startAccountService();
    app = await startApp({ env: { ...account.env, QUORVANTIS_BACKEND_URL: "http://127.0.0.1:9", QUORVANTIS_GOOGLE_OAUTH_URL: "http://127.0.0.1:9" } });
    skip = await storeUserName(app);
    if (skip) return;
    browser = await launchBrowser();
    await startSignedIn(browser.context, await account.passwordSession("test@example.com", "correct-horse"));

    const category = (await sqlExecute(app, "INSERT INTO categories (name, color, archived) VALUES ('Finance', '#2979FF', 0)")).lastInsertId;
    await sqlExecute(app, "INSERT INTO channels (id, name, subscriber_count, archived) VALUES (?, ?, 12000, 0)", [CHANNEL.id, CHANNEL.name]);
    await sqlExecute(app, "INSERT INTO channel_categories (channel_id, category_id) VALUES (?, ?)", [CHANNEL.id, category]);
    const job = (
      await sqlExecute(app, "INSERT INTO script_jobs (channel_id, channel_name, category_id, archived) VALUES (?, ?, ?, 0)", [CHANNEL.id, CHANNEL.name, category])
    ).lastInsertId;
    await sqlExecute(app, "INSERT INTO scripts (job_id, video_id, title, text, word_count, status, archived) VALUES (?, 'vidFinance1', 'Money tip', ?, 6, 'scraped', 0)", [
      job,
      "Pay yourself first. Every single month.",
    ]);
    await sqlExecute(app, "INSERT INTO vault_entries (title, script_text, category_id) VALUES ('Compound interest explained', 'Money grows on money.', ?)", [category]);
    await sqlExecute(
      app,
      `CREATE TABLE IF NOT EXISTS voicelab_session (id INTEGER PRIMARY KEY CHECK (id = 1), session_id TEXT NOT NULL, lines_json TEXT NOT NULL,
       voice_volume INTEGER DEFAULT 100, music_file_path TEXT, music_volume_db REAL DEFAULT -20, music_start_time REAL DEFAULT 0,
       updated_at DATETIME DEFAULT CURRENT_TIMESTAMP)`,
    );
    const lines = [{ id: "line_1760000000000_0", text: "A line without audio yet.", audio_path: null, duration: null, waveform: null, alignment: null }];
    await sqlExecute(app, "INSERT INTO voicelab_session (id, session_id, lines_json) VALUES (1, 'session_1760000000000', ?)", [JSON.stringify(lines)]);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    await account?.stop();
  });

  async function openPage(t, path) {
    const page = await browser.newPage();
    t.after(() => page.close());
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(app.url);
    await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 20000 });
    await page.evaluate((to) => {
      history.pushState(null, "", to);
      dispatchEvent(new PopStateEvent("popstate"));
    }, path);
    return page;
  }

  for (const [name, path, open, escapeCloses = true] of DIALOGS) {
    it(`"${name}" (${path}) takes the focus and ${escapeCloses ? "closes on Escape" : "stays on Escape, closing by its own button"}`, async (t) => {
      if (skip) return t.skip(skip);
      const page = await openPage(t, path);
      await open(page);
      const dialog = page.getByRole("dialog", { name, exact: true });
      await dialog.waitFor({ timeout: 20000 });
      assert.equal(await dialog.getAttribute("aria-modal"), "true");
      assert.equal(await dialog.evaluate((d) => d.contains(document.activeElement)), true, "the focus moved into the dialog");
      await page.keyboard.press("Escape");
      if (!escapeCloses) {
        await page.waitForTimeout(300);
        assert.equal(await dialog.isVisible(), true, "Escape leaves it open");
        await dialog.getByRole("button", { name: "Close" }).click();
      }
      await dialog.waitFor({ state: "detached" });
      assert.equal(await page.getByRole("dialog").count(), 0);
      assert.deepEqual(pageErrors(browser), []);
    });
  }

  it("Send to Vault keeps the edited script on Escape and a click beside it, and closes by its Close button", async (t) => {
    if (skip) return t.skip(skip);
    const page = await openPage(t, "/voicelab");
    await page.getByRole("button", { name: "Continue Last Session" }).click();
    const opener = page.getByRole("button", { name: "Send to Vault" });
    await opener.click();
    const dialog = page.getByRole("dialog", { name: "Send to Vault" });
    const script = dialog.getByPlaceholder("Script will appear here...");
    assert.equal(await script.inputValue(), "A line without audio yet.");
    await script.fill("A line without audio yet.\nEdited by hand.");

    await page.keyboard.press("Escape");
    await clickBeside(dialog);
    await page.waitForTimeout(300);
    assert.equal(await dialog.isVisible(), true, "neither Escape nor a click beside it closes Send to Vault");
    assert.equal(await script.inputValue(), "A line without audio yet.\nEdited by hand.");
    assert.equal(await dialog.evaluate((d) => d.contains(document.activeElement)), true, "the focus stays inside");

    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await opener.evaluate((el) => el === document.activeElement), true, "the focus is back on Send to Vault");
    assert.deepEqual(pageErrors(browser), []);
  });

  it("Add Channel stays open while the channel is being added, and closes on a click beside it otherwise", async (t) => {
    if (skip) return t.skip(skip);
    const page = await openPage(t, "/research");
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route("**/ipc/ytdlp_get_channel_info", async (route) => {
      await held;
      await route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify("Channel lookup failed") });
    });
    const opener = page.getByRole("button", { name: "Add", exact: true });
    await opener.click();
    const dialog = page.getByRole("dialog", { name: "Add Channel" });
    await dialog.getByPlaceholder("youtube.com/@handle, @handle or channel name").fill("@moneyminute");
    await dialog.getByRole("button", { name: "Add Channel" }).click();
    await dialog.getByText("Adding...").waitFor();

    await page.keyboard.press("Escape");
    await clickBeside(dialog);
    await page.waitForTimeout(300);
    assert.equal(await dialog.isVisible(), true, "a busy dialog ignores Escape and a click beside it");

    // the lookup fails, the channel is added under a placeholder and the dialog closes itself
    release();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await opener.evaluate((el) => el === document.activeElement), true, "the focus is back on the Add button");

    await opener.click();
    await dialog.waitFor();
    await clickBeside(dialog);
    await dialog.waitFor({ state: "detached" });
  });
});
