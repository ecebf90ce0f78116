import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { ipc } from "./lib/app.mjs";
import { fakePath, hasCommand, sqlExecute, sqlSelect, startFake, startSignedIn, storeGoogleClient } from "./lib/researchSetup.mjs";

// The welcome screen's suggestion chips on the real database: the chips shown last time come last,
// so the chips not shown before are picked first. With a connected channel the guided actions gather
// its figures from the Google fake and its transcripts through the yt-dlp fake, and hand the prompt to
// the backend fake's chat relay.
const SHOTS = process.env.QUORVANTIS_SCREENSHOT_DIR ?? path.join(tmpdir(), "quorvantis-screenshots");

// the Google fake's seeded account and one of its channels
const OWNER = "owner@example.com";
const CHANNEL = { id: "UCownMain000000000000001", name: "Owner Main", subscribers: 4321 };
const TRANSCRIPT = "Nobody tells you this about sourdough. Watch what happens when the starter is fed twice.";
const SUBTITLES = `WEBVTT\n\n00:00:00.000 --> 00:00:04.000\n${TRANSCRIPT}\n`;

const setLastShown = (app, ids) =>
  sqlExecute(app, "INSERT INTO settings (key, value) VALUES ('last_shown_suggestions', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", [
    JSON.stringify(ids),
  ]);

// The relay's one answer, to the actions and to the conversation titles asked beside them.
const REPLY = "Here is what stands out on your channel.";

describe("home suggestion chips", () => {
  let app;
  let browser;
  let backend = null;
  let google = null;
  let scratch;
  let skip = null;
  // why the connected-channel actions cannot run, or null
  let noChannel = null;

  before(async () => {
    await mkdir(SHOTS, { recursive: true });
    scratch = await mkdtemp(path.join(tmpdir(), "qv-home-suggestions-"));
    // yt-dlp has the subtitles of the top video only; the others fail there and on the closed watch-page origin
    const scenario = path.join(scratch, "ytdlp.json");
    await writeFile(
      scenario,
      JSON.stringify({
        rules: [
          { when: ["--write-auto-sub"], url_contains: "vid_short_a", subtitle: SUBTITLES, exit: 0 },
          { when: ["--print", "title"], url_contains: "vid_short_a", stdout: "Sourdough in 30 seconds\n", exit: 0 },
        ],
      }),
    );
    const ytdlp = fakePath("fake-ytdlp");
    if (fakePath("fake-backend")) backend = await startFake("fake-backend");
    if (fakePath("fake-google")) google = await startFake("fake-google");
    ({ app, browser, missing: skip } = await startSignedIn({
      QUORVANTIS_BACKEND_URL: backend?.origin ?? "http://127.0.0.1:9",
      QUORVANTIS_GOOGLE_OAUTH_URL: google?.origin ?? "http://127.0.0.1:9",
      QUORVANTIS_GOOGLE_API_URL: google?.origin ?? "http://127.0.0.1:9",
      ...(ytdlp ? { QUORVANTIS_YTDLP: ytdlp } : {}),
      FAKE_YTDLP_SCENARIO: scenario,
      QUORVANTIS_YOUTUBE_WEB_URL: "http://127.0.0.1:9",
      QUORVANTIS_YOUTUBE_IMAGE_URL: "http://127.0.0.1:9",
    }));
    if (!skip) await setLastShown(app, ["help_write_script", "give_hook", "what_post_this_week"]);
    noChannel = skip ?? (backend && google && ytdlp ? null : "the backend, Google or yt-dlp fake is not built");
    for (const command of ["chat_with_claude", "youtube_oauth_refresh", "youtube_get_top_videos", "youtube_get_video_detailed_stats", "get_bulk_transcripts"]) {
      if (!noChannel && !(await hasCommand(app, command))) noChannel = `the command ${command} is not in this build yet`;
    }
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    await backend?.stop();
    await google?.stop();
    if (scratch) await rm(scratch, { recursive: true, force: true });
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
    await page.close();
  });

  it("analyses the connected channel's top Short and its hooks with its figures and transcripts", async (t) => {
    if (noChannel) return t.skip(noChannel);
    // a connected channel whose access token runs out in 30 s, so the action refreshes it first
    await storeGoogleClient(app);
    const tokens = await (
      await fetch(`${google.origin}/__control/google/tokens`, { method: "POST", body: JSON.stringify({ email: OWNER }) })
    ).json();
    const protect = async (value) => (await ipc(app, "plugin:secret|protect", { value })).body;
    await sqlExecute(
      app,
      `INSERT INTO my_channels (id, name, subscriber_count, refresh_token, access_token, token_expires_at, is_oauth)
       VALUES (?, ?, ?, ?, ?, ?, 1)`,
      [CHANNEL.id, CHANNEL.name, CHANNEL.subscribers, await protect(tokens.refresh_token), await protect("nearly-expired"), Math.floor(Date.now() / 1000) + 30],
    );
    // every other chip was shown last time, so both channel analyses are among the three
    await setLastShown(app, ["review_patterns", "help_write_script", "give_hook", "what_post_this_week", "why_growing_slowly", "trending_niches"]);
    await backend.reset();
    await backend.script({ method: "POST", path: "/api/claude/chat", status: 200, body: JSON.stringify({ content: [{ type: "text", text: REPLY }] }) });

    const page = await browser.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(app.url);
    const chips = page.getByTestId("suggestion-chips");
    await chips.getByRole("button", { name: /Analyse my top performing Short/ }).click({ timeout: 20000 });
    await page.getByText(`Analysing your top performing Short from ${CHANNEL.name}...`).waitFor();
    await page.getByText(REPLY).waitFor({ timeout: 20000 });

    await page.getByRole("button", { name: "New chat" }).click();
    await chips.getByRole("button", { name: /Analyse my hooks and payoff/ }).click();
    await page.getByText(`Pulling transcripts from your top 5 videos on ${CHANNEL.name}...`).waitFor();
    await page.getByText(REPLY).waitFor({ timeout: 30000 });

    // the relay also saw the two conversations' title requests
    const relayed = (await backend.requests()).filter((r) => r.path === "/api/claude/chat").map((r) => JSON.parse(r.body));
    const prompt = (start) => {
      const found = relayed.filter((body) => body.messages.at(-1).content.startsWith(start));
      assert.equal(found.length, 1, `one prompt starting ${start}`);
      return found[0];
    };
    const topShortRequest = prompt("Analyse this user's top performing Short:");
    const topShort = topShortRequest.messages.at(-1).content;
    const hooks = prompt("Analyse these transcripts from the user's top 5 performing videos:").messages.at(-1).content;
    for (const line of ['Video: "Video vid_short_a"', "- Views: 600", "- Average Watch Time: 42.5 seconds", "- Top Traffic Sources:"]) {
      assert.ok(topShort.includes(line), `${line} in\n${topShort}`);
    }
    assert.ok(topShortRequest.system.includes(`- Channel Name: ${CHANNEL.name}`), "the channel's context goes with the prompt");
    // only the transcript yt-dlp could fetch; the failed ones are left out
    assert.ok(hooks.includes(`VIDEO 1: "Sourdough in 30 seconds"\n---\n${TRANSCRIPT}`), hooks);
    assert.ok(!hooks.includes("VIDEO 2"), hooks);

    // the token was refreshed through Google before any report was asked, and stored protected
    const googleRequests = await google.requests();
    assert.equal(googleRequests[0].path, "/token");
    const reports = googleRequests.filter((r) => r.path === "/v2/reports");
    assert.ok(reports.length >= 2 && reports.every((r) => r.headers.authorization !== "Bearer nearly-expired"));
    const [row] = await sqlSelect(app, "SELECT access_token, token_expires_at FROM my_channels WHERE id = ?", [CHANNEL.id]);
    assert.ok(row.access_token.startsWith("qvsec:") && row.token_expires_at > Date.now() / 1000 + 60);
    const clicks = await sqlSelect(app, "SELECT suggestion_id FROM suggestion_clicks ORDER BY id");
    assert.deepEqual(clicks.map((r) => r.suggestion_id).slice(-2), ["analyse_top_performing", "analyse_hooks_payoff"]);
    await page.close();
  });
});
