// My Channels with five connected channels against the Google fake, in Debian's Chromium against
// `quorvantis --serve`: time from choosing "My Channels" to cards and chart drawn, the switch to
// "1 year" from the network and back from the cache, and frame times of the all-channels chart
// (5 x 366 points) while the metric tabs switch. Figures go to stdout.
import { ipc } from "../tests/e2e/lib/app.mjs";
import { fakePath, hasCommand, sqlExecute, startFake, startSignedIn } from "../tests/e2e/lib/researchSetup.mjs";

const CHANNELS = 5;
const ROUNDS = 5;
const COMMANDS = [
  "youtube_oauth_refresh",
  "youtube_get_analytics",
  "youtube_get_time_series",
  "youtube_get_top_videos",
  "youtube_get_audience_countries",
  "youtube_get_traffic_sources",
];

const ms = (v) => `${v.toFixed(1)} ms`;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function protect(app, value) {
  const answer = await ipc(app, "plugin:secret|protect", { value });
  if (answer.status !== 200) throw new Error(`plugin:secret|protect ${answer.status}`);
  return answer.body;
}

async function control(origin, route, body) {
  const response = await fetch(`${origin}/__control/google/${route}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  return response.json();
}

async function seed(app, google) {
  const channels = Array.from({ length: CHANNELS }, (_, i) => ({
    id: `UCbenchOwn${String(i).padStart(14, "0")}`,
    snippet: { title: `Own channel ${i + 1}`, thumbnails: {} },
    statistics: { subscriberCount: String(1000 * (i + 1)) },
  }));
  await control(google.origin, "accounts", [{ email: "bench@example.com", name: "Bench", channels }]);
  const tokens = await control(google.origin, "tokens", { email: "bench@example.com" });
  const refresh = await protect(app, tokens.refresh_token);
  const access = await protect(app, tokens.access_token);
  const expires = Math.floor(Date.now() / 1000) + 3000;
  for (const [i, c] of channels.entries()) {
    await sqlExecute(
      app,
      `INSERT INTO my_channels (id, name, profile_picture, subscriber_count, refresh_token, access_token, token_expires_at, is_oauth, connected_at)
       VALUES (?, ?, NULL, ?, ?, ?, ?, 1, datetime('now', ?))`,
      [c.id, c.snippet.title, 1000 * (i + 1), refresh, access, expires, `-${i} minutes`],
    );
  }
  const settings = [
    ["google_client_id", "test-client-id.apps.googleusercontent.com"],
    ["google_client_secret", await protect(app, "test-client-secret")],
  ];
  for (const [key, value] of settings) {
    await sqlExecute(app, "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", [key, value]);
  }
}

/** Resolves once the all-channels chart has five drawn lines whose shape differs from `before`. */
async function chartDrawn(page, before) {
  await page.waitForFunction(
    ([count, previous]) => {
      const curves = [...document.querySelectorAll('[data-testid="mc-chart"] path.recharts-curve')];
      if (curves.length < count) return false;
      const shape = curves.map((c) => c.getAttribute("d") ?? "").join("|");
      const cards = document.querySelector('[data-testid="mc-stat-cards"]');
      return cards && shape.length > 0 && shape !== previous;
    },
    [CHANNELS, before],
    { timeout: 60000, polling: "raf" },
  );
  return page.evaluate(() => [...document.querySelectorAll('[data-testid="mc-chart"] path.recharts-curve')].map((c) => c.getAttribute("d") ?? "").join("|"));
}

async function timed(page, action, before) {
  const start = await page.evaluate(() => performance.now());
  await action();
  const shape = await chartDrawn(page, before);
  const end = await page.evaluate(() => performance.now());
  return { time: end - start, shape };
}

async function main() {
  const google = fakePath("fake-google") ? await startFake("fake-google") : null;
  const { app, browser, missing } = await startSignedIn({
    QUORVANTIS_GOOGLE_OAUTH_URL: google?.origin ?? "http://127.0.0.1:9",
    QUORVANTIS_GOOGLE_API_URL: google?.origin ?? "http://127.0.0.1:9",
    QUORVANTIS_BACKEND_URL: "http://127.0.0.1:9",
    QUORVANTIS_YOUTUBE_IMAGE_URL: "http://127.0.0.1:9",
  });
  try {
    let skip = missing ?? (google ? null : "the Google fake is not built");
    for (const command of COMMANDS) if (!skip && !(await hasCommand(app, command))) skip = `the command ${command} is not in this build yet`;
    if (skip) {
      console.log(`my-channels: skipped (${skip})`);
      return;
    }
    await seed(app, google);

    const open = [];
    const network = [];
    const cached = [];
    const frames = [];
    for (let round = 0; round < ROUNDS; round++) {
      const page = await browser.newPage();
      await page.setViewportSize({ width: 1440, height: 900 });
      await page.goto(app.url);
      await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Research" }).click();
      await page.getByRole("group", { name: "Research side" }).waitFor();
      const toggle = page.getByRole("group", { name: "Research side" }).getByRole("button", { name: "My Channels" });
      let r = await timed(page, () => toggle.click(), "");
      open.push(r.time);
      const ranges = page.getByRole("group", { name: "Date range" });
      r = await timed(page, () => ranges.getByRole("button", { name: "1 year" }).click(), r.shape);
      network.push(r.time);
      const yearShape = r.shape;
      r = await timed(page, () => ranges.getByRole("button", { name: "28 days" }).click(), yearShape);
      r = await timed(page, () => ranges.getByRole("button", { name: "1 year" }).click(), r.shape);
      cached.push(r.time);

      // frame times while the metric tabs switch on the one-year chart
      const tabs = page.getByRole("group", { name: "Chart metric" });
      await page.evaluate(() => {
        window.__frames = [];
        let last = performance.now();
        const tick = (now) => {
          window.__frames.push(now - last);
          last = now;
          if (!window.__stopFrames) requestAnimationFrame(tick);
        };
        window.__stopFrames = false;
        requestAnimationFrame(tick);
      });
      let shape = r.shape;
      for (let i = 0; i < 6; i++) {
        ({ shape } = await timed(page, () => tabs.getByRole("button", { name: i % 2 === 0 ? "Subscribers" : "Views" }).click(), shape));
        await page.waitForTimeout(350); // the lines' 300 ms draw-in
      }
      frames.push(...(await page.evaluate(() => ((window.__stopFrames = true), window.__frames.slice(1)))));
      await page.close();
    }
    frames.sort((a, b) => a - b);
    const p = (q) => frames[Math.min(frames.length - 1, Math.floor(q * frames.length))];
    console.log(`my-channels: ${CHANNELS} channels, medians of ${ROUNDS} visits`);
    console.log(`  choose "My Channels" (28 days, network) to cards and chart drawn: ${ms(median(open))}`);
    console.log(`  "1 year" from the network to cards and chart drawn:              ${ms(median(network))}`);
    console.log(`  "1 year" again from the cache to cards and chart drawn:          ${ms(median(cached))}`);
    console.log(`  frame time while switching metric tabs (5 x 366 points): median ${ms(p(0.5))}, p95 ${ms(p(0.95))}, max ${ms(frames[frames.length - 1])}`);
  } finally {
    await browser.close();
    await app.stop();
    await google?.stop();
  }
}

await main();
