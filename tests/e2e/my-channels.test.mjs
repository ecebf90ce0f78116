import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { ipc } from "./lib/app.mjs";
import { fakePath, hasCommand, sqlExecute, sqlSelect, startFake, startSignedIn, storeGoogleClient } from "./lib/researchSetup.mjs";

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
    await showMyChannels(page);
    return page;
  }

  async function showMyChannels(page) {
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Research" }).click();
    await page.getByRole("group", { name: "Research side" }).getByRole("button", { name: "My Channels" }).click();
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
    await add.getByPlaceholder("Channel name, @handle, or URL").fill("Dog Shorts");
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
    await page.getByTestId("mc-chip-UCdogsDelta").getByRole("button", { name: "Remove Dog Shorts" }).click();
    await page.getByTestId("mc-chip-UCdogsDelta").waitFor({ state: "detached" });
    await page.getByTestId("mc-content").waitFor();
    assert.deepEqual(await sqlSelect(app, "SELECT id FROM my_channels"), [{ id: "UCcatsAlpha" }]);

    // removing the last channel brings back the empty state
    await page.getByTestId("mc-chip-UCcatsAlpha").hover();
    await page.getByTestId("mc-chip-UCcatsAlpha").getByRole("button", { name: "Remove Cats Daily" }).click();
    await empty.waitFor();
    await page.close();
  });

  // --- Google account and analytics (the account and analytics commands with the Google fake)

  const OWN = [
    { id: "UCownChannelOne0000000001", title: "Own One", subs: "1500" },
    { id: "UCownChannelTwo0000000002", title: "Own Two", subs: "250" },
  ];
  const ownChannel = (c) => ({ id: c.id, snippet: { title: c.title, thumbnails: {} }, statistics: { subscriberCount: c.subs } });
  const googleControl = async (route, body) => {
    const response = await fetch(`${google.origin}/__control/${route}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    return response.text();
  };
  const reportRequests = async () => (await google.requests()).filter((r) => r.path === "/v2/reports");

  /** Runs the connect dialog to its end: the consent page's code pasted with blanks around it. */
  async function connectThroughDialog(page, { screenshot = false } = {}) {
    await page.getByRole("button", { name: /Connect with Google for full analytics|Reconnect/ }).first().click();
    const dialog = page.getByRole("dialog", { name: "Connect YouTube Account" });
    await dialog.getByText("Click Open in Browser (or copy the URL below)").waitFor();
    if (screenshot) await page.screenshot({ path: path.join(SHOTS, "my-channels-connect.png") });
    const consent = await dialog.getByLabel("Consent URL").inputValue();
    // the browser's part: the consent page redirects to the program's loopback page with the code
    const redirect = await fetch(consent, { redirect: "manual" });
    const code = new URL(redirect.headers.get("location")).searchParams.get("code");
    await dialog.getByPlaceholder("Paste the authorization code here (starts with 4/...)").fill(`  ${code} \n`);
    await dialog.getByRole("button", { name: "Connect Account" }).click();
    return { dialog, consent };
  }

  it("connects an account with two channels, caches its reports, and serves a range seen before from the cache", async (t) => {
    if (noAnalytics) return t.skip(noAnalytics);
    await storeGoogleClient(app);
    await googleControl("google/accounts", [{ email: "own@example.com", name: "Own", channels: OWN.map(ownChannel) }]);
    const page = await openMyChannels();
    const { dialog } = await connectThroughDialog(page, { screenshot: true });
    await dialog.getByText("Connected!").waitFor();
    await dialog.waitFor({ state: "detached", timeout: 10000 });
    await page.getByTestId(`mc-chip-${OWN[1].id}`).waitFor({ timeout: 30000 });
    const chips = await page.locator('[data-testid^="mc-chip-"]').evaluateAll((els) => els.map((e) => e.dataset.testid));
    assert.deepEqual(chips, OWN.map((c) => `mc-chip-${c.id}`));

    const rows = await sqlSelect(app, "SELECT id, is_oauth, refresh_token, access_token FROM my_channels ORDER BY id");
    assert.deepEqual(rows.map((r) => [r.id, r.is_oauth]), OWN.map((c) => [c.id, 1]));
    assert.ok(rows.every((r) => r.refresh_token.startsWith("qvsec:") && r.access_token.startsWith("qvsec:")), "tokens are stored protected");
    await page.getByTestId("mc-panel-top-videos").getByRole("button").first().waitFor();
    await waitForCacheRows("%_28d_%", 10);
    const keys = (await sqlSelect(app, "SELECT cache_key FROM my_channels_analytics_cache ORDER BY cache_key")).map((r) => r.cache_key);
    assert.deepEqual(
      keys,
      OWN.flatMap((c) => ["analytics", "countries", "timeseries", "topvideos", "traffic"].map((k) => `${c.id}_28d_${k}`)).sort(),
    );
    await page.screenshot({ path: path.join(SHOTS, "my-channels-connected.png") });

    // another range asks the reports, the first one again comes from the cache
    const ranges = page.getByRole("group", { name: "Date range" });
    await ranges.getByRole("button", { name: "7 days" }).click();
    await waitForCacheRows(`%_7d_%`, 10);
    const asked = (await reportRequests()).length;
    await ranges.getByRole("button", { name: "28 days" }).click();
    await page.getByTestId("mc-content").waitFor();
    await page.waitForTimeout(500);
    assert.equal((await reportRequests()).length, asked, "no report request for a range already loaded");
    await page.close();
  });

  async function waitForCacheRows(pattern, n) {
    for (let i = 0; i < 200; i++) {
      const [{ count }] = await sqlSelect(app, "SELECT COUNT(*) AS count FROM my_channels_analytics_cache WHERE cache_key LIKE ?", [pattern]);
      if (count >= n) return;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.fail(`no ${n} cache rows like ${pattern}`);
  }

  /** Opens a new visit (the cache emptied, nothing shown yet) and waits for the 28-day figures of both channels. */
  async function openConnected() {
    const page = await openMyChannels();
    await page.getByTestId("mc-content").waitFor({ timeout: 30000 });
    return page;
  }

  /** Runs `body` while the Google fake answers the reports matching `query` with `status`. */
  async function withFailingReports(query, status, body) {
    await googleControl("analytics/rules", {
      method: "GET",
      path: "/v2/reports",
      query,
      status,
      times: -1,
      body: { error: { code: status, message: "refused by the test" } },
    });
    try {
      await body();
    } finally {
      await googleControl("analytics/reset", {});
    }
  }
  const cacheKeys = async (pattern) =>
    (await sqlSelect(app, "SELECT cache_key FROM my_channels_analytics_cache WHERE cache_key LIKE ? ORDER BY cache_key", [pattern])).map(
      (r) => r.cache_key,
    );
  const keysOf = (range, kinds) => OWN.flatMap((c) => kinds.map((k) => `${c.id}_${range}_${k}`)).sort();

  it("a top-videos report refused with 403 reads Permission denied in that panel only", async (t) => {
    if (noAnalytics) return t.skip(noAnalytics);
    // the top-videos report only (the totals ask a longer video list of their own)
    await withFailingReports({ dimensions: "video", maxResults: "20" }, 403, async () => {
      const page = await openConnected();
      const panel = (name) => page.getByTestId(`mc-panel-${name}`);
      await panel("top-videos").getByText("Permission denied", { exact: true }).waitFor({ timeout: 30000 });
      await panel("countries").getByText("United States").waitFor();
      await panel("traffic").locator("li").first().waitFor();
      await page.getByTestId("mc-card-Views").getByText("2K").waitFor();
      for (const other of ["countries", "traffic"]) assert.equal(await panel(other).getByText("Permission denied").count(), 0, other);
      await waitForCacheRows("%_28d_%", 8);
      assert.deepEqual(await cacheKeys("%_28d_%"), keysOf("28d", ["analytics", "countries", "timeseries", "traffic"]), "a failed report is never cached");
      await page.close();
    });
  });

  it("a range whose series cannot be read is logged, never cached, and says so in the chart until Retry draws it", async (t) => {
    if (noAnalytics) return t.skip(noAnalytics);
    const page = await openConnected();
    const chart = page.getByTestId("mc-chart");
    const tick = chart.locator(".recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-value").first();
    await tick.waitFor();
    const failed = chart.getByText("The series for 90 days could not be loaded", { exact: true });
    // by day for the channel, by day for the token's channel, then one report per day: all refused
    await withFailingReports({ metrics: "views,subscribersGained,subscribersLost" }, 500, async () => {
      await page.getByRole("group", { name: "Date range" }).getByRole("button", { name: "90 days" }).click();
      await waitForCacheRows("%_90d_%", 8);
      await failed.waitFor({ timeout: 30000 });
    });
    assert.deepEqual(await cacheKeys("%_90d_%"), keysOf("90d", ["analytics", "countries", "topvideos", "traffic"]));
    for (const c of OWN) {
      assert.ok(
        consoleLines.some((l) => l.startsWith(`[MyChannels] TimeSeries failed for ${c.title}: Time series API error (500`)),
        `the failure of ${c.title} is logged`,
      );
    }
    assert.equal(await chart.locator("path.recharts-curve").count(), 0, "no series of another range is drawn under the 90-day label");
    await chart.getByRole("button", { name: "Retry" }).click();
    await failed.waitFor({ state: "detached", timeout: 30000 });
    await tick.waitFor();
    await waitForCacheRows("%_90d_timeseries", 2);
    await page.close();
  });

  it("opens a top video's detail, and says when the video's report holds no data", async (t) => {
    if (noAnalytics) return t.skip(noAnalytics);
    const page = await openConnected();
    const videos = page.getByTestId("mc-panel-top-videos");
    const panel = page.getByRole("dialog", { name: "Video Analytics" });
    // the Google fake gives both channels the same videos, with figures for the short ones and an empty
    // report for the long one
    // the merged list holds each channel's videos (equal views keep the channels' order): the second
    // row is the second channel's, and its details are asked of that channel. The channels' order is
    // the page's (newest connection first; two connections within one second tie), read from its chips.
    const shownOrder = (await page.locator('[data-testid^="mc-chip-"]').evaluateAll((els) => els.map((e) => e.dataset.testid))).map((t) =>
      t.slice("mc-chip-".length),
    );
    assert.deepEqual([...shownOrder].sort(), OWN.map((c) => c.id).sort());
    const detailChannels = async () =>
      (await google.requests())
        .filter((r) => r.path === "/v2/reports" && String(r.query.filters ?? "").includes("video==vid_short_a"))
        .map((r) => r.query.ids);
    const cases = [
      { title: "Video vid_short_a", texts: ["Stats for the last 28 days", "Views", "Engaged"], shot: "my-channels-video.png" },
      { title: "Video vid_short_a", nth: 1, texts: ["Stats for the last 28 days", "Views"], channel: shownOrder[1] },
      {
        title: "Video vid_long_c",
        texts: [
          "Failed to load video stats",
          "No analytics data for video",
          "This video may be too new or doesn't have enough data in the selected time period.",
        ],
      },
    ];
    for (const c of cases) {
      const asked = (await detailChannels()).length;
      await videos.getByRole("button", { name: new RegExp(c.title) }).nth(c.nth ?? 0).click();
      for (const text of c.texts) await panel.getByText(text, { exact: true }).waitFor({ timeout: 30000 });
      if (c.channel) {
        const ids = (await detailChannels()).slice(asked);
        assert.ok(ids.length > 0 && ids.every((id) => id === `channel==${c.channel}`), `details asked of ${c.channel}: ${ids}`);
      }
      if (c.shot) await page.screenshot({ path: path.join(SHOTS, c.shot) });
      await panel.getByRole("button", { name: "Close video analytics" }).click();
      await panel.waitFor({ state: "detached" });
    }
    await page.close();
  });

  it("never shows or logs a token", async (t) => {
    if (noAnalytics) return t.skip(noAnalytics);
    const stored = await sqlSelect(app, "SELECT refresh_token, access_token FROM my_channels WHERE is_oauth = 1");
    const tokens = [];
    for (const row of stored)
      for (const value of [row.refresh_token, row.access_token]) tokens.push((await ipc(app, "plugin:secret|unprotect", { value })).body);
    assert.ok(tokens.length > 0, "the fake issued tokens");
    const page = await openMyChannels();
    await page.getByTestId("mc-content").waitFor({ timeout: 30000 });
    const text = await page.content();
    for (const token of tokens) {
      assert.ok(!text.includes(token), "no token on the page");
      assert.ok(!consoleLines.some((l) => l.includes(token)), "no token in the console");
    }
    await page.close();
  });

  it("connecting an account without channels ends with the message for it and saves nothing", async (t) => {
    if (noAnalytics) return t.skip(noAnalytics);
    const before = await sqlSelect(app, "SELECT id, refresh_token FROM my_channels ORDER BY id");
    await googleControl("google/accounts", [{ email: "empty@example.com", name: "Empty", channels: [] }]);
    try {
      const page = await openConnected();
      await page.getByTestId("my-channels-dashboard").getByRole("button", { name: "Add", exact: true }).click();
      const { dialog } = await connectThroughDialog(page);
      await dialog.waitFor({ state: "detached", timeout: 10000 });
      await page
        .getByText(
          "Failed to connect channel: No YouTube channels found for this account. Make sure you have a YouTube channel associated with your Google account.",
          { exact: true },
        )
        .waitFor({ timeout: 30000 });
      assert.deepEqual(await sqlSelect(app, "SELECT id, refresh_token FROM my_channels ORDER BY id"), before);
      await page.close();
    } finally {
      await googleControl("google/accounts", [{ email: "own@example.com", name: "Own", channels: OWN.map(ownChannel) }]);
    }
  });

  it("API keys saved in Settings start the consent with their client id and reach the code exchange with their secret", async (t) => {
    if (noAnalytics) return t.skip(noAnalytics);
    const client = { client_id: "settings-client-7.apps.googleusercontent.com", client_secret: "GOCSPX-settings-e2e-3c9d1f" };
    await googleControl("google/client", client);
    await sqlExecute(app, "DELETE FROM settings WHERE key IN ('google_client_id', 'google_client_secret')");
    try {
      // My Channels is open (its settings read) before the keys exist
      const page = await openConnected();
      await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Settings" }).click();
      const sections = page.getByRole("navigation", { name: "Settings sections" });
      await sections.getByRole("button", { name: "My Channels" }).click();
      await page.getByRole("button", { name: "Open API Keys" }).click();
      await page.getByLabel("Google OAuth Client ID").fill(client.client_id);
      await page.getByLabel("Client Secret").fill(client.client_secret);
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await page.getByText("API keys saved").waitFor();
      await page.screenshot({ path: path.join(SHOTS, "settings-api-keys.png") });
      assert.equal(await page.getByLabel("Client Secret").inputValue(), "", "the stored secret is not shown");
      assert.ok(!(await page.content()).includes(client.client_secret), "the secret is not on the page");

      const rows = await sqlSelect(app, "SELECT key, value FROM settings WHERE key IN ('google_client_id', 'google_client_secret') ORDER BY key");
      assert.deepEqual(rows.map((r) => r.key), ["google_client_id", "google_client_secret"]);
      assert.equal(rows[0].value, client.client_id);
      assert.match(rows[1].value, /^qvsec:v1:/, "the secret is stored protected");
      assert.ok(!rows[1].value.includes(client.client_secret), "the secret is stored in the clear");

      // the Google fake accepts the code only with this client's id and secret
      await showMyChannels(page);
      await page.getByTestId("my-channels-dashboard").getByRole("button", { name: "Add", exact: true }).click();
      const { dialog, consent } = await connectThroughDialog(page);
      assert.equal(new URL(consent).searchParams.get("client_id"), client.client_id);
      await dialog.getByText("Connected!").waitFor();
      await dialog.waitFor({ state: "detached", timeout: 10000 });
      await page.close();
    } finally {
      await googleControl("google/client", { client_id: "test-client-id.apps.googleusercontent.com", client_secret: "test-client-secret" });
      await storeGoogleClient(app);
    }
  });
});
