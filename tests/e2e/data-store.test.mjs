import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "./lib/app.mjs";
import { launchBrowser } from "./lib/browser.mjs";
import { DATABASE_FILE, openDataPage, openDatabaseFile } from "./lib/pageData.mjs";
import { fakePath, hasCommand, sqlExecute, sqlSelect } from "./lib/researchSetup.mjs";
import { offlineEnv, closedOrigin } from "./lib/shellSetup.mjs";

// The data layer's own code running in the served page, against the real SQL plugin and the real
// database file.

const SECRETS = { google_client_secret: "GOCSPX-e2e-client-secret-7f3a9c", youtube_refresh_token: "1//e2e-refresh-token-b41d06" };
const CHANNEL = { id: "UCdataLayerE2E000000001", name: "Data Layer Shorts" };
// Twelve ids: two batches (10 + 2); one has no transcript anywhere.
const VIDEO_IDS = Array.from({ length: 12 }, (_, i) => `dlVid${String(i).padStart(6, "0")}`);
const NO_TRANSCRIPT = VIDEO_IDS[4];

function subtitleOf(id) {
  return `WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nSpoken words of ${id}.\n`;
}

function ytdlpScenario() {
  return {
    rules: [
      { url_contains: NO_TRANSCRIPT, stderr: "ERROR: no subtitles", exit: 1 },
      ...VIDEO_IDS.map((id) => ({ when: ["--write-auto-sub"], url_contains: id, subtitle: subtitleOf(id), exit: 0 })),
      { when: ["--print", "title"], stdout: "A scraped short\n", exit: 0 },
    ],
  };
}

/** Every byte SQLite keeps for the database: the file, its write-ahead log and journal. */
async function databaseBytes(file) {
  const parts = [];
  for (const suffix of ["", "-wal", "-journal"]) {
    if (existsSync(file + suffix)) parts.push(await readFile(file + suffix));
  }
  return Buffer.concat(parts);
}

describe("data layer in the page against the real database", () => {
  let app;
  let browser;
  let scratch;
  let missing = null;
  let noScrape = null;

  before(async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "qv-data-e2e-"));
    const scenario = path.join(scratch, "ytdlp.json");
    await writeFile(scenario, JSON.stringify(ytdlpScenario()));
    const ytdlp = fakePath("fake-ytdlp");
    app = await startApp({
      env: {
        ...(await offlineEnv()),
        // The watch-page road of the transcript scraper fails at once.
        QUORVANTIS_YOUTUBE_WEB_URL: await closedOrigin(),
        ...(ytdlp ? { QUORVANTIS_YTDLP: ytdlp } : {}),
        FAKE_YTDLP_SCENARIO: scenario,
        FAKE_YTDLP_RECORD: path.join(scratch, "ytdlp-runs.jsonl"),
      },
    });
    try {
      await sqlSelect(app, "SELECT 1");
    } catch (err) {
      missing = `the SQL plugin is not in this build yet (${err.message})`;
    }
    if (!ytdlp) noScrape = "the yt-dlp fake is not in this build yet";
    else if (!missing && !(await hasCommand(app, "get_bulk_transcripts"))) noScrape = "get_bulk_transcripts is not in this build yet";
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  it("settings keep the client secret and the refresh token protected at rest and read them back plain", async (t) => {
    if (missing) return t.skip(missing);
    const page = await openDataPage(browser, app);
    const read = await page.evaluate(async (secrets) => {
      const { settings } = globalThis.__qvData;
      for (const [key, value] of Object.entries(secrets)) await settings.setSetting(key, value);
      await settings.setSetting("user_name", "Ada");
      // A second save of the same key keeps one row.
      await settings.setSetting("google_client_secret", secrets.google_client_secret);
      const all = await settings.getAllSettings();
      return {
        one: await settings.getSetting("google_client_secret"),
        all: { google_client_secret: all.google_client_secret, youtube_refresh_token: all.youtube_refresh_token, user_name: all.user_name },
      };
    }, SECRETS);
    assert.deepEqual(read, { one: SECRETS.google_client_secret, all: { ...SECRETS, user_name: "Ada" } });

    const file = path.join(app.dirs.data, ...DATABASE_FILE);
    const db = openDatabaseFile(file);
    let rows;
    try {
      rows = db.prepare("SELECT key, value FROM settings WHERE key IN (?, ?, ?) ORDER BY key").all("google_client_secret", "user_name", "youtube_refresh_token");
    } finally {
      db.close();
    }
    assert.deepEqual(rows.map((r) => r.key), ["google_client_secret", "user_name", "youtube_refresh_token"]);
    for (const row of rows.filter((r) => r.key in SECRETS)) {
      assert.match(row.value, /^qvsec:v1:/, `${row.key} is stored in the protected form`);
      assert.ok(!row.value.includes(SECRETS[row.key]), `${row.key} is stored in the clear`);
    }
    assert.equal(rows.find((r) => r.key === "user_name").value, "Ada");
    const bytes = await databaseBytes(file);
    for (const [key, value] of Object.entries(SECRETS)) {
      assert.equal(bytes.indexOf(value), -1, `the database files hold ${key} in the clear`);
    }
  });

  it("a scrape files one job per batch with its scripts and one activity row, through the real transcript command", async (t) => {
    if (missing) return t.skip(missing);
    if (noScrape) return t.skip(noScrape);
    const [category] = await Promise.all([
      sqlExecute(app, "INSERT INTO categories (name, color, archived) VALUES (?, ?, 0)", ["Data tests", "#336699"]),
      sqlExecute(app, "INSERT INTO channels (id, name, archived) VALUES (?, ?, 0)", [CHANNEL.id, CHANNEL.name]),
    ]);
    await sqlExecute(app, "INSERT INTO channel_categories (channel_id, category_id) VALUES (?, ?)", [CHANNEL.id, category.lastInsertId]);

    const page = await openDataPage(browser, app);
    const toasts = await page.evaluate(
      ({ channel, ids }) => globalThis.__qvData.scrape({ channelId: channel.id, channelName: channel.name, videoIds: ids }),
      { channel: CHANNEL, ids: VIDEO_IDS },
    );
    // One Short without a transcript makes the run partial.
    assert.deepEqual(toasts, [{ message: `Scraped 11/12 scripts from ${CHANNEL.name}`, kind: "warning" }]);

    const jobs = await sqlSelect(app, "SELECT id, channel_id, category_id FROM script_jobs WHERE channel_id = ? ORDER BY id", [CHANNEL.id]);
    assert.equal(jobs.length, 2);
    assert.ok(jobs.every((j) => j.category_id === category.lastInsertId));
    const scripts = await sqlSelect(
      app,
      "SELECT s.job_id, s.video_id, s.text, s.status FROM scripts s JOIN script_jobs j ON j.id = s.job_id WHERE j.channel_id = ? ORDER BY s.id",
      [CHANNEL.id],
    );
    const expected = VIDEO_IDS.filter((id) => id !== NO_TRANSCRIPT);
    assert.deepEqual(scripts.map((s) => s.video_id), expected);
    assert.deepEqual(scripts.map((s) => s.job_id), [...Array(9).fill(jobs[0].id), ...Array(2).fill(jobs[1].id)]);
    for (const s of scripts) {
      assert.match(s.text, new RegExp(`Spoken words of ${s.video_id}`));
      assert.equal(s.status, "scraped");
    }
    const activity = await sqlSelect(app, "SELECT activity_type, description, script_count FROM activity_log WHERE channel_name = ?", [CHANNEL.name]);
    assert.deepEqual(activity, [{ activity_type: "scrape", description: `Scraped 11 scripts from ${CHANNEL.name} (1 no transcript)`, script_count: 11 }]);
  });
});
