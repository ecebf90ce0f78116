// My Channels with five connected channels against the Google fake, in Debian's Chromium against
// `quorvantis --serve`: time from choosing "My Channels" to cards and chart drawn, the switch to
// "1 year" from the network and back from the cache, and frame times of the all-channels chart
// (5 x 366 points) while the metric tabs switch. Figures go to stdout; the "table: " lines carry their
// floors: the visit's analytics requests to Google replayed back to back as the page's calls ask them
// (each call's own requests in order, the calls side by side), and the cached switch's page calls
// replayed back to back.
import { pressPoint } from "./press.mjs";
import { startTrace } from "./trace-hook.mjs";
import { ipc } from "../tests/e2e/lib/app.mjs";
import { fakePath, hasCommand, sqlExecute, startFake, startSignedIn } from "../tests/e2e/lib/researchSetup.mjs";

const CHANNELS = 5;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const COMMANDS = [
  "youtube_oauth_refresh",
  "youtube_get_analytics",
  "youtube_get_time_series",
  "youtube_get_top_videos",
  "youtube_get_audience_countries",
  "youtube_get_traffic_sources",
  "youtube_get_channel_reports",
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

/**
 * Resolves once the all-channels chart draws `shows` ("<range>:<metric>:ready") with one line per
 * channel. The chart says what it shows, so equal shapes of two metrics (flat series) cannot stall it.
 */
async function chartDrawn(page, shows) {
  await page.waitForFunction(
    ([count, expected]) => {
      const chart = document.querySelector('[data-testid="mc-chart"]');
      if (!chart || chart.getAttribute("data-shows") !== expected) return false;
      const curves = [...chart.querySelectorAll("path.recharts-curve")].filter((c) => (c.getAttribute("d") ?? "").length > 0);
      return curves.length >= count && document.querySelector('[data-testid="mc-stat-cards"]') !== null;
    },
    [CHANNELS, shows],
    { timeout: 180000, polling: "raf" },
  );
}

async function timed(page, target, shows, traced = false) {
  const at = await pressPoint(target);
  const trace = traced ? await startTrace(page) : { stop: async () => {} };
  const start = await page.evaluate(() => performance.now());
  await page.mouse.click(at.x, at.y);
  await chartDrawn(page, shows);
  const end = await page.evaluate(() => performance.now());
  await trace.stop();
  return end - start;
}

/** Keeps the page's /ipc requests until stop(): SQL statements and native calls, as sent. */
function recordIpc(page) {
  const calls = [];
  const onRequest = (req) => {
    if (req.method() === "POST" && new URL(req.url()).pathname.startsWith("/ipc/")) calls.push({ url: req.url(), body: req.postData() ?? "", headers: req.headers() });
  };
  page.on("request", onRequest);
  return { calls, stop: () => page.off("request", onRequest) };
}

/** Milliseconds to send `calls` again from the page, `width` at a time, each worker awaiting its answer. */
const replayIpc = (page, calls, width) =>
  page.evaluate(
    async ([calls, width]) => {
      const t0 = performance.now();
      let next = 0;
      const worker = async () => {
        while (next < calls.length) {
          const c = calls[next++];
          await (await fetch(c.url, { method: "POST", headers: c.headers, body: c.body })).text();
        }
      };
      await Promise.all(Array.from({ length: width }, worker));
      return performance.now() - t0;
    },
    [calls, width],
  );

/** Milliseconds to send the Google fake's recorded requests again, `width` at a time, back to back. */
async function replayGoogle(origin, requests, width) {
  const skip = new Set(["host", "content-length", "connection", "accept-encoding"]);
  const t0 = performance.now();
  let next = 0;
  const worker = async () => {
    while (next < requests.length) {
      const r = requests[next++];
      const headers = Object.fromEntries(Object.entries(r.headers ?? {}).filter(([k]) => !skip.has(k)));
      const response = await fetch(`${origin}${r.target}`, { method: r.method, headers, body: r.method === "GET" ? undefined : r.body });
      await response.arrayBuffer();
    }
  };
  await Promise.all(Array.from({ length: width }, worker));
  return performance.now() - t0;
}

/**
 * The recorded Google requests in the chains the page's calls ask them in. A report command asks its own
 * requests one after another (the channel totals five: the main report, engaged views, the Shorts feed,
 * the top 50 videos and their lengths; top videos two; countries two; the series and traffic one), and
 * every channel's reports run side by side. A request is placed by its query; the /youtube/v3/videos
 * requests name no channel and go to the channels in order (the fake answers every channel with the same
 * videos, so they are the same requests). A request of no known shape is a chain of its own.
 */
function googleChains(requests) {
  const chains = new Map();
  const videos = { contentDetails: [], snippet: [] };
  const add = (key, step, r) => {
    if (!chains.has(key)) chains.set(key, []);
    chains.get(key).push({ step, r });
  };
  for (const [i, r] of requests.entries()) {
    const q = r.query ?? {};
    if (r.path === "/youtube/v3/videos") {
      if (q.part === "contentDetails" || q.part === "snippet") videos[q.part].push(r);
      else add(`other ${i}`, 0, r);
      continue;
    }
    const channel = q.ids ?? "";
    const metrics = q.metrics ?? "";
    const dims = q.dimensions ?? "";
    if (dims === "day" || (channel === "channel==MINE" && !dims)) add(`${channel} series`, 0, r);
    else if (dims === "video" && q.maxResults === "50") add(`${channel} totals`, 4, r);
    else if (dims === "video") add(`${channel} top videos`, 1, r);
    else if (dims === "country") add(`${channel} countries`, 2, r);
    else if (dims === "insightTrafficSourceType") add(`${channel} traffic`, 1, r);
    else if (!dims && metrics === "views" && !q.filters) add(`${channel} countries`, 1, r);
    else if (!dims && (q.filters ?? "").includes("SHORTS")) add(`${channel} totals`, 3, r);
    else if (!dims && metrics === "views,engagedViews") add(`${channel} totals`, 2, r);
    else if (!dims && metrics.startsWith("views,estimatedMinutesWatched")) add(`${channel} totals`, 1, r);
    else add(`other ${i}`, 0, r);
  }
  // each channel whose chain asked for the videos' details ends with one videos request
  for (const [part, kind, after] of [
    ["contentDetails", "totals", 4],
    ["snippet", "top videos", 1],
  ]) {
    for (const [key, list] of chains) {
      if (!key.endsWith(` ${kind}`) || !list.some((e) => e.step === after) || videos[part].length === 0) continue;
      list.push({ step: after + 1, r: videos[part].shift() });
    }
    for (const r of videos[part]) add(`other ${part} ${chains.size}`, 0, r);
  }
  // a stable sort keeps a repeated step (the totals' report asked again without revenue) in its order
  return [...chains.values()].map((list) => list.sort((a, b) => a.step - b.step).map((e) => e.r));
}

/** Milliseconds to send the chains' requests again: each chain's in order, the chains side by side. */
async function replayGoogleChains(origin, chains) {
  const t0 = performance.now();
  await Promise.all(chains.map((chain) => replayGoogle(origin, chain, 1)));
  return performance.now() - t0;
}

const googleRequests = async (origin) => (await fetch(`${origin}/__control/requests`)).json();
const resetGoogleRecord = (origin) => fetch(`${origin}/__control/reset`, { method: "POST" });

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
    const openFloor = [];
    const openWide = [];
    const network = [];
    const cached = [];
    const cachedFloor = [];
    const frames = [];
    // the five reports of every channel are asked at once
    const WIDTH = CHANNELS * 5;
    for (let round = 0; round < ROUNDS; round++) {
      const page = await browser.newPage();
      page.setDefaultTimeout(180000);
      await page.setViewportSize({ width: 1440, height: 900 });
      await page.goto(app.url);
      await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Research" }).click();
      await page.getByRole("group", { name: "Research side" }).waitFor();
      const toggle = page.getByRole("group", { name: "Research side" }).getByRole("button", { name: "My Channels" });
      await resetGoogleRecord(google.origin);
      // BENCH_TRACE / BENCH_PROFILE: the last visit's opening, or with BENCH_TRACE_STEP=cached its cached "1 year"
      const traceStep = round === ROUNDS - 1 ? (process.env.BENCH_TRACE_STEP ?? "open") : "";
      open.push(await timed(page, toggle, "28d:views:ready", traceStep === "open"));
      // the reports the cards and chart wait for; the Reporting run that follows the loads is left out
      const asked = (await googleRequests(google.origin)).filter((r) => r.path === "/v2/reports" || r.path === "/youtube/v3/videos");
      openFloor.push(await replayGoogleChains(google.origin, googleChains(asked)));
      openWide.push(await replayGoogle(google.origin, asked, WIDTH));
      if (process.env.BENCH_CHAINS) for (const c of googleChains(asked)) console.log(`[chain] ${c.map((r) => r.target).join("\n        ")}`);
      const ranges = page.getByRole("group", { name: "Date range" });
      network.push(await timed(page, ranges.getByRole("button", { name: "1 year" }), "365d:views:ready"));
      await timed(page, ranges.getByRole("button", { name: "28 days" }), "28d:views:ready");
      const recording = recordIpc(page);
      cached.push(await timed(page, ranges.getByRole("button", { name: "1 year" }), "365d:views:ready", traceStep === "cached"));
      recording.stop();
      cachedFloor.push(await replayIpc(page, recording.calls, WIDTH));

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
      for (let i = 0; i < 6; i++) {
        const metric = i % 2 === 0 ? "Subscribers" : "Views";
        await timed(page, tabs.getByRole("button", { name: metric }), `365d:${metric.toLowerCase()}:ready`);
        await page.waitForTimeout(350); // the lines' 300 ms draw-in
      }
      frames.push(...(await page.evaluate(() => ((window.__stopFrames = true), window.__frames.slice(1)))));
      await page.close();
    }
    frames.sort((a, b) => a - b);
    const p = (q) => frames[Math.min(frames.length - 1, Math.floor(q * frames.length))];
    const range = (list) => `${ms(median(list))} (${ms(Math.min(...list))} to ${ms(Math.max(...list))})`;
    console.log(`my-channels: ${CHANNELS} channels, medians of ${ROUNDS} visits (min to max)`);
    console.log(`  choose "My Channels" (28 days, network) to cards and chart drawn: ${range(open)}`);
    console.log(`  its Google requests replayed, each call's in order, side by side: ${range(openFloor)}`);
    console.log(`  (the same requests replayed ${WIDTH} at a time, in no order:       ${range(openWide)})`);
    console.log(`  "1 year" from the network to cards and chart drawn:              ${range(network)}`);
    console.log(`  "1 year" again from the cache to cards and chart drawn:          ${range(cached)}`);
    console.log(`  its page calls (SQL, commands) replayed, ${WIDTH} at a time:     ${range(cachedFloor)}`);
    console.log(`  frame time while switching metric tabs (5 x 366 points): median ${ms(p(0.5))}, p95 ${ms(p(0.95))}, max ${ms(frames[frames.length - 1])}`);
    const line = (what, figure, floorWhat, floor) =>
      console.log(`table: ${what}: ${figure.toFixed(0)} ms, floor (${floorWhat}) ${floor.toFixed(0)} ms, ratio ${(figure / floor).toFixed(2)}x`);
    line(
      `My Channels, ${CHANNELS} channels, 28 days, from the network (Google fake) to cards and chart`,
      median(open),
      "the same Google requests replayed back to back at the page's concurrency: each call's requests in order, the calls side by side",
      median(openFloor),
    );
    line('My Channels, "1 year" again from the cache', median(cached), `its page calls replayed back to back, ${WIDTH} at a time`, median(cachedFloor));
    // As the real API answers: every Google request waits 100 ms, and the daily series (one request per day)
    // is what the channels' totals need. Nothing cached, so both ranges come from the network.
    await sqlExecute(app, "DELETE FROM my_channels_analytics_cache", []);
    await control(google.origin, "latency", { delay_ms: 100 });
    await fetch(`${google.origin}/__control/analytics/rules`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        path: "/v2/reports",
        query: { dimensions: "day" },
        status: 200,
        body: { kind: "youtubeAnalytics#resultTable", columnHeaders: [] },
        times: -1,
      }),
    });
    const slow = await browser.newPage();
    slow.setDefaultTimeout(180000);
    await slow.setViewportSize({ width: 1440, height: 900 });
    await slow.goto(app.url);
    await slow.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Research" }).click();
    await slow.getByRole("group", { name: "Research side" }).waitFor();
    const slowOpen = await timed(
      slow,
      slow.getByRole("group", { name: "Research side" }).getByRole("button", { name: "My Channels" }),
      "28d:views:ready",
    );
    const slowYear = await timed(
      slow,
      slow.getByRole("group", { name: "Date range" }).getByRole("button", { name: "1 year" }),
      "365d:views:ready",
    );
    await slow.close();
    await control(google.origin, "latency", { delay_ms: 0 });
    console.log(
      `table: My Channels, ${CHANNELS} channels, Google answering each request after 100 ms: 28 days ${slowOpen.toFixed(0)} ms (goal 1500), "1 year" ${slowYear.toFixed(0)} ms (goal 6000)`,
    );
  } finally {
    await browser.close();
    await app.stop();
    await google?.stop();
  }
}

await main();
