import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { hasCommand, sqlExecute, sqlSelect, startSignedIn } from "./lib/researchSetup.mjs";
import { openDockPage, pageErrors, toneMp3 } from "./lib/voiceSetup.mjs";

// The Vault page against the real program in serve mode: entries in the real database, their MP3
// files in the real vault folder, the file plugin reading them and `delete_vault_audio` removing them.

describe("Vault page", () => {
  let app;
  let browser;
  let missing = null;
  let noDelete = null; // why deleting with the audio file cannot run, or null
  let vaultDir;
  const shots = process.env.QUORVANTIS_SCREENSHOTS;

  before(async () => {
    ({ app, browser, missing } = await startSignedIn());
    if (missing) return;
    if (!(await hasCommand(app, "delete_vault_audio"))) noDelete = "delete_vault_audio is not in this build yet";
    vaultDir = path.join(app.dirs.exports, "vault");
    await mkdir(vaultDir, { recursive: true });
    await sqlExecute(app, "INSERT INTO categories (id, name, color, archived) VALUES (1, 'Finance', '#2979FF', 0), (2, 'Fitness', NULL, 0)");
    const rows = [
      [1, "Compound interest explained", "A hook about money. Then the story of compound interest.", 1, "2026-01-03 10:00:00", true],
      [2, "Morning routine", "Wake up early and move your body.", 2, "2026-01-02 10:00:00", true],
      [3, "Budget myths", "Three myths about budgets, and a hook.", 1, "2026-01-01 10:00:00", false],
    ];
    for (const [id, title, script, category, created, audio] of rows) {
      const file = audio ? path.join(vaultDir, `vault_${id}.mp3`) : null;
      if (file) await writeFile(file, await toneMp3(3, 200 + id * 40));
      await sqlExecute(app, "INSERT INTO vault_entries (id, title, script_text, audio_filename, category_id, created_at) VALUES (?, ?, ?, ?, ?, ?)", [
        id,
        title,
        script,
        file,
        category,
        created,
      ]);
    }
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("an entry played again after it ended plays from the start in every view, and closing the view silences it", async (t) => {
    if (missing) return t.skip(missing);
    const page = await openDockPage(browser, app, "Vault");
    const card = page.getByTestId("vault-card").filter({ hasText: "Morning routine" });
    await card.waitFor({ timeout: 20000 });
    // What actually sounds: every media element the page starts.
    await page.evaluate(() => {
      const started = (globalThis.__started = []);
      const play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function () {
        if (!started.includes(this)) started.push(this);
        return play.call(this);
      };
    });
    const sounding = () => page.evaluate(() => globalThis.__started.filter((a) => !a.paused && !a.ended).map((a) => a.currentTime));

    await card.getByRole("button", { name: "Play audio" }).click();
    await card.getByRole("button", { name: "Pause audio" }).waitFor();
    await card.getByRole("button", { name: "Play audio" }).waitFor({ timeout: 20000 }); // the 3 s file ended
    assert.deepEqual(await sounding(), []);

    await card.getByRole("button", { name: "Play audio" }).click();
    await card.getByRole("button", { name: "Pause audio" }).waitFor();
    const times = await sounding();
    assert.equal(times.length, 1);
    assert.ok(times[0] < 2, `plays from the start, at ${times[0]} s`);
    await card.getByRole("button", { name: "More options" }).click();
    await page.getByRole("menuitem", { name: "Pause Audio" }).waitFor();
    await page.keyboard.press("Escape");
    await card.locator("h3").click();
    const full = page.getByRole("dialog", { name: "Morning routine" });
    await full.locator(".vault-player__time").filter({ hasText: /^0:0\d \/ 0:03$/ }).waitFor();
    await full.getByRole("button", { name: "Pause" }).waitFor();
    await full.getByRole("button", { name: "Close" }).click();
    await card.getByRole("button", { name: "Play audio" }).waitFor();
    assert.deepEqual(await sounding(), []);
    assert.deepEqual(pageErrors(browser), []);
    await page.close();
  });

  it("plays, downloads, marks posted, archives and restores, moves and deletes a selection", async (t) => {
    if (missing) return t.skip(missing);
    const page = await openDockPage(browser, app, "Vault");
    const cards = page.getByTestId("vault-card");
    await cards.first().waitFor({ timeout: 20000 });
    assert.deepEqual(await cards.locator("h3").allTextContents(), ["Compound interest explained", "Morning routine", "Budget myths"]);
    const stat = (label) => page.locator(".vault-stat", { hasText: label }).locator(".vault-stat__value");
    assert.equal(await stat("Total Scripts").textContent(), "3");
    assert.equal(await stat("With Audio").textContent(), "2");
    assert.equal(await stat("Most Used").textContent(), "Finance");
    if (shots) await page.screenshot({ path: path.join(shots, "vault-live.png") });

    // Multi-term search over title and script.
    await page.getByPlaceholder("Search titles and scripts...").fill("hook budgets");
    assert.deepEqual(await cards.locator("h3").allTextContents(), ["Budget myths"]);
    await page.getByRole("button", { name: "Clear search" }).click();

    // Play from the card; the full-script view of the playing entry stops it when closed.
    const first = cards.filter({ hasText: "Compound interest explained" });
    await first.getByRole("button", { name: "Play audio" }).click();
    await first.getByRole("button", { name: "Pause audio" }).waitFor();
    await first.locator("h3").click();
    const full = page.getByRole("dialog", { name: "Compound interest explained" });
    await full.waitFor();
    await full.locator(".vault-player__time").filter({ hasText: /\/ 0:03/ }).waitFor();
    if (shots) await page.screenshot({ path: path.join(shots, "vault-full-script.png") });

    // Download MP3: the page offers the file under its own name.
    const [download] = await Promise.all([page.waitForEvent("download"), full.getByRole("button", { name: "Download MP3" }).click()]);
    assert.equal(download.suggestedFilename(), "vault_1.mp3");
    await page.getByText("Downloaded to Downloads/vault_1.mp3").waitFor();
    await full.getByRole("button", { name: "Close" }).click();
    await first.getByRole("button", { name: "Play audio" }).waitFor();

    // Posted lights Edited too; the database holds both.
    await first.getByRole("button", { name: "Posted" }).click();
    await page.getByText("Marked as posted").waitFor();
    await first.locator(".vault-badge", { hasText: "Posted" }).waitFor();
    await assertEventually(async () =>
      assert.deepEqual(await sqlSelect(app, "SELECT posted, edited FROM vault_entries WHERE id = 1"), [{ posted: 1, edited: 1 }]),
    );

    // Archive from the menu, then restore from the archive view.
    const morning = cards.filter({ hasText: "Morning routine" });
    await morning.getByRole("button", { name: "More options" }).click();
    await page.getByRole("menuitem", { name: "Archive Entry" }).click();
    await page.getByText('Archived "Morning routine"').waitFor();
    await assertEventually(async () => assert.equal(await cards.count(), 2));
    await page.getByRole("button", { name: /^Archive/ }).click();
    const archivedRow = page.getByTestId("archived-entry");
    await archivedRow.filter({ hasText: "Morning routine" }).waitFor();
    if (shots) await page.screenshot({ path: path.join(shots, "vault-archive.png") });
    await archivedRow.getByRole("button", { name: "Restore" }).click();
    await page.getByText('Restored "Morning routine"').waitFor();
    await page.getByText("No archived entries").waitFor();
    await page.getByRole("button", { name: /^Archive/ }).click();
    await assertEventually(async () => assert.equal(await cards.count(), 3));

    // Rubber-band the first two cards (from the padding of one into the other), then move them.
    const a = await cards.nth(0).boundingBox();
    const b = await cards.nth(1).boundingBox();
    await page.mouse.move(a.x + 4, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + 20, b.y + 20, { steps: 5 });
    await page.mouse.up();
    await page.getByText("2 selected").waitFor();
    if (shots) await page.screenshot({ path: path.join(shots, "vault-selection.png") });
    await cards.nth(0).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Change Category (2)" }).click();
    await page.getByRole("dialog", { name: "Change Category" }).getByText("Moving 2 entries").waitFor();
    await page.getByRole("dialog", { name: "Change Category" }).getByRole("button", { name: /Fitness/ }).click();
    await page.getByText("Moved 2 entries to Fitness").waitFor();
    await assertEventually(async () =>
      assert.deepEqual(await sqlSelect(app, "SELECT id FROM vault_entries WHERE category_id = 2 ORDER BY id"), [{ id: 1 }, { id: 2 }]),
    );

    // Select both again and delete them after one confirmation: rows and files go.
    if (noDelete) return t.diagnostic(`deletion not tried: ${noDelete}`);
    await page.mouse.move(a.x + 4, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + 20, b.y + 20, { steps: 5 });
    await page.mouse.up();
    await page.getByText("2 selected").waitFor();
    await cards.nth(1).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete (2)" }).click();
    const confirm = page.getByRole("dialog", { name: "Delete 2 Entries?" });
    await confirm.getByText("Are you sure you want to delete 2 entries? Their audio files will also be deleted.").waitFor();
    await confirm.getByRole("button", { name: "Delete" }).click();
    await assertEventually(async () => assert.deepEqual(await sqlSelect(app, "SELECT id FROM vault_entries ORDER BY id"), [{ id: 3 }]));
    assert.equal(existsSync(path.join(vaultDir, "vault_1.mp3")), false);
    assert.equal(existsSync(path.join(vaultDir, "vault_2.mp3")), false);
    assert.deepEqual(await cards.locator("h3").allTextContents(), ["Budget myths"]);
    assert.deepEqual(pageErrors(browser), []);
  });
});

async function assertEventually(check, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (err) {
      if (Date.now() > end) throw err;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}
