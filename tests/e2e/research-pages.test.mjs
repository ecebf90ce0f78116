import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fakePath, hasCommand, seedCatalogue, sqlSelect, startFake, startSignedIn, viewHistory } from "./lib/researchSetup.mjs";

// The Research and Channel pages against the real program in serve mode: the maker's backend API
// and yt-dlp are the loopback fakes, the database is the real SQLite file.

const CHANNEL = { id: "UCe2eShortsLab0000000001", name: "E2E Shorts Lab", handle: "e2eshortslab" };
// Listing order of the Shorts tab ("latest"); views chosen so that "popular" and "oldest" differ.
const SHORTS = [
  { id: "vidAAAAAAA1", title: "Alpha tip", view_count: 5000 },
  { id: "vidBBBBBBB2", title: "Bravo trick", view_count: 90000 },
  { id: "vidCCCCCCC3", title: "Charlie hack", view_count: 1200 },
  { id: "vidDDDDDDD4", title: "Delta secret", view_count: 40000 },
  { id: "vidEEEEEEE5", title: "Echo story", view_count: 700 },
];
const SUBTITLES = "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nThis is the transcript of a short.\n\n00:00:02.000 --> 00:00:04.000\nIt has two cues.\n";

function ytdlpScenario() {
  return {
    rules: [
      { when: ["--write-auto-sub"], subtitle: SUBTITLES, exit: 0 },
      { when: ["--print", "title"], stdout: "A scraped short\n", exit: 0 },
      {
        when: ["--playlist-items", "0"],
        stdout_lines: [{ channel_id: CHANNEL.id, channel: CHANNEL.name, channel_follower_count: 4321, description: "Shorts every day" }],
        exit: 0,
      },
      // yt-dlp reverses the listing itself for the oldest order
      {
        when: ["--flat-playlist", "--playlist-reverse", "--playlist-start", "1"],
        stdout_lines: [...SHORTS].reverse().map((s) => ({ ...s, upload_date: "20260101" })),
        exit: 0,
      },
      {
        when: ["--flat-playlist", "--playlist-start", "1"],
        stdout_lines: SHORTS.map((s) => ({ ...s, upload_date: "20260101" })),
        exit: 0,
      },
      { when: ["--flat-playlist"], stdout_lines: [], exit: 0 },
    ],
  };
}

const channelReply = {
  items: [
    {
      id: CHANNEL.id,
      snippet: { title: CHANNEL.name, description: "Shorts every day", thumbnails: {}, customUrl: `@${CHANNEL.handle}` },
      statistics: { subscriberCount: "4321", viewCount: "1000000", videoCount: "100" },
    },
  ],
};

describe("Research and Channel pages", () => {
  let app;
  let browser;
  let backend = null;
  let scratch;
  let scenario;
  // why the yt-dlp road (add a channel) and the backend road (Channel page) cannot run, or null
  let noYtdlp = null;
  let noBackend = null;

  before(async () => {
    const ytdlp = fakePath("fake-ytdlp");
    scratch = await mkdtemp(path.join(tmpdir(), "qv-research-"));
    scenario = path.join(scratch, "ytdlp.json");
    await writeFile(scenario, JSON.stringify(ytdlpScenario()));
    if (fakePath("fake-backend")) backend = await startFake("fake-backend");
    let missing;
    ({ app, browser, missing } = await startSignedIn({
      QUORVANTIS_BACKEND_URL: backend?.origin ?? "http://127.0.0.1:9",
      ...(ytdlp ? { QUORVANTIS_YTDLP: ytdlp } : {}),
      FAKE_YTDLP_SCENARIO: scenario,
      FAKE_YTDLP_RECORD: path.join(scratch, "ytdlp-runs.jsonl"),
      QUORVANTIS_YOUTUBE_WEB_URL: "http://127.0.0.1:9",
      QUORVANTIS_YOUTUBE_IMAGE_URL: "http://127.0.0.1:9",
    }));
    noYtdlp = missing ?? (ytdlp ? null : "the yt-dlp fake is not in this build yet");
    for (const command of ["ytdlp_get_channel_info", "get_bulk_transcripts"]) {
      if (!noYtdlp && !(await hasCommand(app, command))) noYtdlp = `the command ${command} is not in this build yet`;
    }
    noBackend = noYtdlp ?? (backend ? null : "the backend fake is not in this build yet");
    for (const command of ["get_channel_details", "get_channel_shorts", "get_viewstats_all_time"]) {
      if (!noBackend && !(await hasCommand(app, command))) noBackend = `the command ${command} is not in this build yet`;
    }
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    await backend?.stop();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  async function scriptBackend() {
    await backend.reset();
    await backend.script({ method: "GET", path: "/api/youtube/channels", status: 200, body: JSON.stringify(channelReply) });
    await backend.script({
      method: "GET",
      path: "/api/viewstats/channel-stats-alltime",
      status: 200,
      body: JSON.stringify({ data: viewHistory(60, (i) => 1000 + i * 20) }),
    });
    // the popular order falls back to the yt-dlp listing when the relay's search fails
    await backend.script({ method: "GET", path: "/api/youtube/search", status: 500, body: JSON.stringify({ error: "search unavailable" }) });
  }

  async function openSignedIn() {
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(app.url);
    await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 15000 });
    return page;
  }

  /** Adds a channel through the page's Add Channel dialog; `fileUnder(dialog)` picks its category. */
  async function addChannel(page, input, fileUnder) {
    await page.getByRole("button", { name: "Add", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Add Channel" });
    await dialog.getByLabel("Channel URL or name").fill(input);
    await fileUnder(dialog);
    await dialog.getByRole("button", { name: "Add Channel" }).click();
  }

  /** Waits until the channel's card shows its average daily views. */
  const dailyViewsShown = (page, name) =>
    page.waitForFunction(
      (name) =>
        [...document.querySelectorAll('[data-testid="channel-card"]')].some(
          (c) => c.textContent.includes(name) && /\/day$/.test(c.querySelector(".mini-card__value")?.textContent ?? ""),
        ),
      name,
      { timeout: 30000 },
    );

  const cardTitles = (page) => page.locator('[data-testid="short-card"] .short-card__title').allTextContents();

  it("adds a channel into a new category", async (t) => {
    if (noYtdlp) return t.skip(noYtdlp);
    if (backend) await scriptBackend();
    const page = await openSignedIn();
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Research" }).click();

    await addChannel(page, `@${CHANNEL.handle}`, (dialog) => dialog.getByPlaceholder("Enter category name").fill("Competitors"));
    await page.getByText(`Added ${CHANNEL.name}!`).waitFor();
    await page.getByTestId("channel-card").filter({ hasText: CHANNEL.name }).waitFor();

    const stored = await sqlSelect(
      app,
      `SELECT ch.id, ch.name, ch.custom_url, c.name AS category FROM channels ch
       JOIN channel_categories cc ON cc.channel_id = ch.id JOIN categories c ON c.id = cc.category_id`,
    );
    assert.deepEqual(stored, [{ id: CHANNEL.id, name: CHANNEL.name, custom_url: `@${CHANNEL.handle}`, category: "Competitors" }]);
    await page.close();
  });

  it("opens the channel's page, sorts its Shorts, scrapes three into the library", async (t) => {
    if (noBackend) return t.skip(noBackend);
    await scriptBackend();
    const page = await openSignedIn();
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Research" }).click();
    await page.getByTestId("channel-card").filter({ hasText: CHANNEL.name }).click();
    await page.getByRole("heading", { name: CHANNEL.name }).waitFor();
    await page.getByTestId("short-card").first().waitFor();
    assert.deepEqual(await cardTitles(page), SHORTS.map((s) => s.title));

    await page.getByRole("button", { name: "Most Popular" }).click();
    await page.waitForFunction(() => document.querySelector(".short-card__title")?.textContent === "Bravo trick");
    assert.deepEqual(await cardTitles(page), [...SHORTS].sort((a, b) => b.view_count - a.view_count).map((s) => s.title));

    await page.getByRole("button", { name: "Oldest" }).click();
    await page.waitForFunction(() => document.querySelector(".short-card__title")?.textContent === "Echo story");
    assert.deepEqual(await cardTitles(page), [...SHORTS].reverse().map((s) => s.title));

    const cards = page.getByTestId("short-card");
    for (const i of [0, 2, 4]) await cards.nth(i).click({ modifiers: ["Control"] });
    await page.getByRole("button", { name: "Scrape 3 Scripts" }).click();
    await page.getByTestId("scrape-notice").waitFor();
    await page.getByText(`Scraped 3/3 scripts from ${CHANNEL.name}`).waitFor({ timeout: 30000 });

    const scripts = await sqlSelect(app, "SELECT s.video_id, s.status, j.channel_id FROM scripts s JOIN script_jobs j ON j.id = s.job_id ORDER BY s.id");
    assert.deepEqual(
      scripts.map((s) => [s.video_id, s.status, s.channel_id]),
      [SHORTS[4], SHORTS[2], SHORTS[0]].map((s) => [s.id, "scraped", CHANNEL.id]),
    );
    assert.equal((await sqlSelect(app, "SELECT COUNT(*) AS n FROM script_jobs"))[0].n, 1);
    assert.deepEqual(await sqlSelect(app, "SELECT activity_type, script_count FROM activity_log"), [{ activity_type: "scrape", script_count: 3 }]);
    // the scraped Shorts are marked
    await page.getByText("3 scraped").waitFor();
    await page.close();
  });

  it("shows why a channel search failed, and the next keystroke searches again", async (t) => {
    if (noBackend) return t.skip(noBackend);
    await backend.reset();
    await backend.script({ method: "GET", path: "/api/youtube/search", status: 401, body: "", times: 1 });
    const page = await openSignedIn();
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Research" }).click();
    const box = page.getByLabel("Search YouTube channels");
    await box.fill("ca");
    const results = page.locator(".channel-search__results");
    await results.getByRole("alert").filter({ hasText: "Session expired - please log in again" }).waitFor({ timeout: 20000 });
    assert.equal(await results.getByText("No channels found").count(), 0);
    await box.press("t");
    await results.getByRole("option", { name: /Cats Daily/ }).waitFor({ timeout: 20000 });
    assert.equal(await results.getByRole("alert").count(), 0);
    await page.close();
  });

  it("shows the backend's expired session as the channel page's error", async (t) => {
    if (noBackend) return t.skip(noBackend);
    await backend.reset();
    await backend.script({ method: "GET", path: "/api/youtube/channels", status: 401, body: "<html>unauthorised</html>", content_type: "text/html" });
    const page = await openSignedIn();
    await page.evaluate(() => {
      history.pushState(null, "", "/channel/UCsomeoneelse00000000001");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await page.getByText("Session expired - please log in again").waitFor({ timeout: 20000 });
    assert.equal(await page.getByRole("button", { name: "Retry" }).count(), 1);
    await page.close();
  });

  it("keeps the view history with a notice while the backend is down, and looks up a channel added on the page", async (t) => {
    if (noBackend) return t.skip(noBackend);
    const TRACKED = { id: "UCe2eStaysOnScreen000001", name: "E2E Stays On Screen", custom_url: "@e2estays" };
    const LATECOMER = { id: "UCe2eLatecomer0000000001", name: "E2E Latecomer", handle: "e2elatecomer" };
    await seedCatalogue(app, [{ name: "Kept Figures", channels: [TRACKED] }]);
    // yt-dlp knows the latecomer by its handle
    const rules = ytdlpScenario().rules;
    rules.unshift({ when: ["--playlist-items", "0"], url_contains: LATECOMER.handle, stdout_lines: [{ channel_id: LATECOMER.id, channel: LATECOMER.name, channel_follower_count: 12 }], exit: 0 });
    await writeFile(scenario, JSON.stringify({ rules }));
    await scriptBackend();

    const page = await openSignedIn();
    const dock = page.getByRole("navigation", { name: "Main" });
    await dock.getByRole("button", { name: "Research" }).click();
    const value = (name) => page.getByTestId("channel-card").filter({ hasText: name }).locator(".mini-card__value");
    await dailyViewsShown(page, TRACKED.name);
    const shown = await value(TRACKED.name).textContent();
    const notice = page.getByTestId("research-lookup-notice");
    assert.equal(await notice.count(), 0);

    // the backend goes down: every request to it ends without an answer
    await backend.reset();
    await backend.script({ drop: true });
    await page.getByRole("button", { name: "Refresh all channel stats" }).click();
    // said of the whole page once every channel's lookup has failed
    await notice
      .filter({ hasText: /^Could not reach the Quorvantis service\. The figures shown are from the last successful load\.$/ })
      .waitFor({ timeout: 30000 });
    assert.equal(await value(TRACKED.name).textContent(), shown);
    assert.equal(await page.getByTestId("performance-chart").count(), 1);

    // a later visit of the page starts from those figures and keeps them
    await dock.getByRole("button", { name: "Scripts" }).click();
    await dock.getByRole("button", { name: "Research" }).click();
    await notice.waitFor({ timeout: 30000 });
    assert.equal(await value(TRACKED.name).textContent(), shown);

    // where the page shows a command's failure, it says that the service could not be reached
    const box = page.getByLabel("Search YouTube channels");
    await box.fill("cats");
    await page
      .locator(".channel-search__results")
      .getByRole("alert")
      .filter({ hasText: "Search request failed: Could not reach the Quorvantis service: Server returned nothing (no headers, no data)" })
      .waitFor({ timeout: 20000 });
    await box.fill("");

    // back up: a channel added on the page gets its history without leaving it
    await scriptBackend();
    await addChannel(page, `@${LATECOMER.handle}`, (dialog) => dialog.getByRole("combobox").selectOption({ label: "Kept Figures" }));
    await page.getByText(`Added ${LATECOMER.name}!`).waitFor();
    await dailyViewsShown(page, LATECOMER.name);
    const asked = (await backend.requests()).filter((r) => r.path === "/api/viewstats/channel-stats-alltime").map((r) => r.query.channelName);
    assert.ok(asked.includes(LATECOMER.handle), JSON.stringify(asked));
    await page.close();
  });

  it("says when the relay answers 503, keeps the figures, and the refresh says how many channels it could not refresh", async (t) => {
    if (noBackend) return t.skip(noBackend);
    const TRACKED = { id: "UCe2eStatusAnswers000001", name: "E2E Status Answers", custom_url: "@e2estatus" };
    await seedCatalogue(app, [{ name: "Status Answers", channels: [TRACKED] }]);
    await scriptBackend();
    const page = await openSignedIn();
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Research" }).click();
    await dailyViewsShown(page, TRACKED.name);
    const value = page.getByTestId("channel-card").filter({ hasText: TRACKED.name }).locator(".mini-card__value");
    const shown = await value.textContent();
    const notice = page.getByTestId("research-lookup-notice");
    assert.equal(await notice.count(), 0);

    // the relay answers every view history lookup with 503
    await backend.reset();
    await backend.script({ method: "GET", path: "/api/viewstats/channel-stats-alltime", status: 503, body: "", times: -1 });
    await backend.script({ method: "GET", path: "/api/youtube/channels", status: 200, body: JSON.stringify(channelReply), times: -1 });
    await page.getByRole("button", { name: "Refresh all channel stats" }).click();
    await notice.waitFor({ timeout: 30000 });
    const refreshed = page.getByTestId("toast").filter({ hasText: /could not be refreshed|Stats refreshed successfully/ });
    await refreshed.waitFor({ timeout: 60000 });
    assert.match(await refreshed.textContent(), /^\d+ of \d+ channels? could not be refreshed$/);
    assert.match(
      await notice.textContent(),
      /^The view history of \d+ channels? could not be looked up \(503 Service Unavailable\)\. The figures shown are from the last successful load\.$/,
    );
    assert.equal(await value.textContent(), shown);
    await page.close();
  });

  it("an unknown handle is not saved", async (t) => {
    if (noYtdlp) return t.skip(noYtdlp);
    const HANDLE = "nosuchchannel123";
    // what yt-dlp prints when YouTube has no page for the handle
    const rules = ytdlpScenario().rules;
    rules.unshift({
      when: ["--playlist-items", "0"],
      url_contains: HANDLE,
      stderr: `ERROR: [youtube:tab] @${HANDLE}: Unable to download webpage: HTTP Error 404: Not Found (caused by <HTTPError 404: Not Found>)\n`,
      exit: 1,
    });
    await writeFile(scenario, JSON.stringify({ rules }));
    const page = await openSignedIn();
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Research" }).click();

    await addChannel(page, `@${HANDLE}`, async (dialog) => {
      await dialog.getByRole("combobox").selectOption({ label: "Create new category" });
      await dialog.getByPlaceholder("New category name").fill("Nowhere");
    });
    const toast = page.getByTestId("toast").filter({ hasText: /^Channel not found$/ });
    await toast.waitFor({ timeout: 30000 });
    assert.match(await toast.getAttribute("class"), /\btoast--error\b/);
    await page.getByRole("dialog", { name: "Add Channel" }).waitFor({ state: "detached" });

    assert.deepEqual(await sqlSelect(app, "SELECT id FROM channels WHERE id LIKE ? OR custom_url = ?", [`%${HANDLE}%`, `@${HANDLE}`]), []);
    assert.deepEqual(await sqlSelect(app, "SELECT id FROM categories WHERE name = ?", ["Nowhere"]), []);
    assert.equal(await page.getByTestId("channel-card").filter({ hasText: HANDLE }).count(), 0);
    assert.equal(await page.getByText(`Added @${HANDLE}`).count(), 0);
    await page.close();
  });
});
