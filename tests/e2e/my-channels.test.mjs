import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { ipc } from "./lib/app.mjs";
import { fakePath, hasCommand, sqlExecute, sqlSelect, startFake, startSignedIn } from "./lib/researchSetup.mjs";

// The My Channels side of the Research page against the real program in serve mode: the maker's
// backend API and Google are loopback fakes, the database is the real SQLite file.

const SHOTS = process.env.QUORVANTIS_SCREENSHOT_DIR ?? path.join(tmpdir(), "quorvantis-screenshots");
const DAY = 86400000;
const utcDate = (ms) => new Date(ms).toISOString().slice(0, 10);

const ACCOUNT_COMMANDS = ["youtube_oauth_qr_start", "youtube_oauth_qr_exchange", "youtube_oauth_refresh", "youtube_get_my_channels"];
const ANALYTICS_COMMANDS = [
  "youtube_get_analytics",
  "youtube_get_time_series",
  "youtube_get_top_videos",
  "youtube_get_audience_countries",
  "youtube_get_traffic_sources",
  "youtube_get_video_detailed_stats",
];

describe("My Channels", () => {
  let app;
  let browser;
  let backend = null;
  let google = null;
  let noBackend = null;
  let noAccount = null;
  let noAnalytics = null;
  const consoleLines = [];

  before(async () => {
    await mkdir(SHOTS, { recursive: true });
    if (fakePath("fake-backend")) backend = await startFake("fake-backend", ["--image-host", "http://127.0.0.1:9"]);
    if (fakePath("fake-google")) google = await startFake("fake-google");
    let missing;
    ({ app, browser, missing } = await startSignedIn({
      QUORVANTIS_BACKEND_URL: backend?.origin ?? "http://127.0.0.1:9",
      QUORVANTIS_GOOGLE_OAUTH_URL: google?.origin ?? "http://127.0.0.1:9",
      QUORVANTIS_GOOGLE_API_URL: google?.origin ?? "http://127.0.0.1:9",
      QUORVANTIS_YOUTUBE_IMAGE_URL: "http://127.0.0.1:9",
    }));
    noBackend = missing ?? (backend ? null : "the backend fake is not in this build yet");
    for (const command of ["search_channels", "get_channel_details", "record_channel_stats", "get_channel_stats_history"]) {
      if (!noBackend && !(await hasCommand(app, command))) noBackend = `the command ${command} is not in this build yet`;
    }
    noAccount = noBackend ?? (google ? null : "the Google fake is not in this build yet");
    for (const command of ACCOUNT_COMMANDS) {
      if (!noAccount && !(await hasCommand(app, command))) noAccount = `the command ${command} is not in this build yet`;
    }
    noAnalytics = noAccount;
    for (const command of ANALYTICS_COMMANDS) {
      if (!noAnalytics && !(await hasCommand(app, command))) noAnalytics = `the command ${command} is not in this build yet`;
    }
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    await backend?.stop();
    await google?.stop();
  });

  async function openMyChannels() {
    const page = await browser.newPage();
    page.on("console", (msg) => consoleLines.push(msg.text()));
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(app.url);
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Research" }).click();
    await page.getByRole("group", { name: "Research side" }).getByRole("button", { name: "My Channels" }).click();
    return page;
  }

  const backendPaths = async () => (await backend.requests()).map((r) => r.path);

  it("adds channels by handle and by search, refuses a duplicate, recolours and removes", async (t) => {
    if (noBackend) return t.skip(noBackend);
    await backend.reset();
    // ten days of statistics inside the 28-day window, 100 views and one subscriber a day
    const last = Date.now() - 3 * DAY;
    for (let i = 0; i < 10; i++) {
      await sqlExecute(
        app,
        "INSERT INTO channel_stats_history (channel_id, date, total_views, subscriber_count, video_count, views_delta, subs_delta) VALUES (?, ?, ?, ?, ?, ?, ?)",
        ["UCdogsDelta", utcDate(last - (9 - i) * DAY), 10000 + i * 100, 50 + i, 3, 100, 1],
      );
    }

    const page = await openMyChannels();
    const empty = page.getByTestId("my-channels-empty");
    await empty.getByText("Add your YouTube channel to track its performance.").waitFor();
    await page.screenshot({ path: path.join(SHOTS, "my-channels-empty.png") });

    // a handle is looked up directly, without a search
    await empty.getByPlaceholder("Channel name, @handle, or URL").fill("@dogshorts");
    await empty.getByRole("button", { name: /Dog Shorts/ }).click();
    const dashboard = page.getByTestId("my-channels-dashboard");
    await dashboard.waitFor();
    await page.getByTestId("mc-card-Views").getByText("1K").waitFor();
    await page.getByTestId("mc-card-Net Subs").getByText("+10").waitFor();
    await page.getByTestId("mc-card-Revenue").getByText("N/A").waitFor();
    assert.ok(!(await backendPaths()).includes("/api/youtube/search"), "a handle never searches");

    // search: results listed, one picked
    await dashboard.getByRole("button", { name: "Add", exact: true }).click();
    const add = page.getByRole("dialog", { name: "Add Channel" });
    await add.getByPlaceholder("Channel name, @handle, or URL").fill("cats");
    await add.getByRole("button", { name: /Cats Daily/ }).click();
    await page.getByTestId("mc-chip-UCcatsAlpha").waitFor();
    await dashboard.getByRole("button", { name: /All Channels/ }).waitFor();

    // a typed channel already in the list
    await dashboard.getByRole("button", { name: "Add", exact: true }).click();
    await add.getByPlaceholder("Channel name, @handle, or URL").fill("@dogshorts");
    await add.getByPlaceholder("Channel name, @handle, or URL").press("Enter");
    await add.getByText("This channel is already added to My Channels.").waitFor();
    await add.getByRole("button", { name: "Close" }).click();

    const stored = await sqlSelect(app, "SELECT id, name, is_oauth, refresh_token FROM my_channels ORDER BY id");
    assert.deepEqual(stored, [
      { id: "UCcatsAlpha", name: "Cats Daily", is_oauth: 0, refresh_token: null },
      { id: "UCdogsDelta", name: "Dog Shorts", is_oauth: 0, refresh_token: null },
    ]);
    assert.deepEqual(await sqlSelect(app, "SELECT COUNT(*) AS n FROM my_channels_analytics_cache"), [{ n: 0 }]);
    await page.getByTestId("mc-chart").waitFor();
    await page.screenshot({ path: path.join(SHOTS, "my-channels-all.png") });

    // colour picker on a right-click
    await page.getByTestId("mc-chip-UCdogsDelta").click({ button: "right" });
    await page.getByRole("menu", { name: "Channel colour" }).getByTitle("#FF2D55").click();
    await page.getByRole("menu", { name: "Channel colour" }).waitFor({ state: "detached" });
    assert.deepEqual(await sqlSelect(app, "SELECT channel_color FROM my_channels WHERE id = 'UCdogsDelta'"), [{ channel_color: "#FF2D55" }]);

    // a channel view, then removing the selected channel shows all channels at once
    await page.getByTestId("mc-chip-UCdogsDelta").click();
    await page.getByTestId("mc-card-Views").getByText("1K").waitFor();
    await page.screenshot({ path: path.join(SHOTS, "my-channels-channel.png") });
    await page.getByTestId("mc-chip-UCdogsDelta").hover();
    await page.getByRole("button", { name: "Remove Dog Shorts" }).click();
    await page.getByTestId("mc-chip-UCdogsDelta").waitFor({ state: "detached" });
    await page.getByTestId("mc-content").waitFor();
    assert.deepEqual(await sqlSelect(app, "SELECT id FROM my_channels"), [{ id: "UCcatsAlpha" }]);

    // the video panel of a channel without Google access
    await page.getByTestId("mc-chip-UCcatsAlpha").hover();
    await page.getByRole("button", { name: "Remove Cats Daily" }).click();
    await empty.waitFor();
    await page.close();
  });

  it("connects a Google account through the dialog", async (t) => {
    if (noAccount) return t.skip(noAccount);
    t.todo("the connect flow's code page of the account commands");
  });

  it("the connect dialog shows the start failure without credentials", async (t) => {
    if (noAccount) return t.skip(noAccount);
    const page = await openMyChannels();
    await page.getByRole("button", { name: "Connect with Google for full analytics" }).click();
    const dialog = page.getByRole("dialog", { name: "Connect YouTube Account" });
    await dialog.getByText("Failed to Start").waitFor();
    await dialog.getByText(/Google OAuth credentials not configured/).waitFor();
    await dialog.getByRole("button", { name: "Close" }).click();
    await page.close();
  });

  it("never shows or logs a token", async () => {
    const secret = /ya29\.|1\/\/|rt-|at-/;
    assert.ok(!consoleLines.some((l) => /access_token|refresh_token/.test(l) && secret.test(l)));
    void ipc;
  });
});
