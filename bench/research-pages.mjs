// Research page with 200 saved channels in 20 categories, and a Channel page with 1,000 Shorts:
// time to interactive and memory of the page, in Debian's Chromium against `quorvantis --serve`
// with the backend and yt-dlp fakes. Figures go to stdout. The Research figure's floor: the same
// page's SQL statements and native calls (its requests to /ipc), replayed back to back without rendering.
// With the backend fake the Research page is interactive with its first view history figures, and
// the bench follows the view history pass (one lookup per channel, 400 ms apart) to its last figures.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fakePath, hasCommand, sqlExecute, startFake, startSignedIn, viewHistory } from "../tests/e2e/lib/researchSetup.mjs";
import { pressPoint } from "./press.mjs";
import { startTrace } from "./trace-hook.mjs";
import { visibleCount } from "./visible.mjs";

const CATEGORIES = 20;
const PER_CATEGORY = 10;
const SHORTS = 1000;
const PAGE = 40;
const CHANNEL_ID = "UCbenchShorts000000000001";

function ytdlpScenario() {
  const rules = [];
  for (let start = 1; start <= SHORTS; start += PAGE) {
    rules.push({
      when: ["--flat-playlist", "--playlist-start", String(start)],
      stdout_lines: Array.from({ length: Math.min(PAGE, SHORTS - start + 1) }, (_, k) => {
        const i = start - 1 + k;
        return { id: `bench${String(i).padStart(6, "0")}`, title: `Benchmark short ${i}`, view_count: 1_000_000 - i * 997, upload_date: "20260101" };
      }),
      exit: 0,
    });
  }
  rules.push({ when: ["--flat-playlist"], stdout_lines: [], exit: 0 });
  return { rules };
}

/** The diagnostics of one part of this bench, in files named after the part (path-research.json, ...). */
async function tracePart(page, part) {
  const saved = { BENCH_TRACE: process.env.BENCH_TRACE, BENCH_PROFILE: process.env.BENCH_PROFILE };
  for (const [name, file] of Object.entries(saved)) if (file) process.env[name] = file.replace(/(\.[^./]+)?$/, `-${part}$1`);
  try {
    return await startTrace(page);
  } finally {
    for (const [name, file] of Object.entries(saved)) if (file) process.env[name] = file;
  }
}

const mib = (bytes) => `${(bytes / 1048576).toFixed(1)} MiB`;

async function pageMemory(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  await cdp.send("Performance.enable");
  const { metrics } = await cdp.send("Performance.getMetrics");
  const metric = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
  await cdp.detach();
  return { heap: usedSize, nodes: metric("Nodes") };
}

/** Resolves once the page's main thread has had an idle period after two frames. */
const settled = (page) =>
  page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => requestIdleCallback(() => resolve(), { timeout: 5000 })))),
  );

/** Keeps the page's /ipc requests (SQL statements and native calls) from now until stop(). */
function recordCalls(page) {
  const calls = [];
  const onRequest = (req) => {
    if (req.method() === "POST" && new URL(req.url()).pathname.startsWith("/ipc/")) {
      calls.push({ url: req.url(), body: req.postData() ?? "", headers: req.headers() });
    }
  };
  page.on("request", onRequest);
  return { calls, stop: () => page.off("request", onRequest) };
}

/**
 * Marks taken inside the page from the pointer press of the next click: when the Research page's
 * element is in the document, and when its first channel card is there with no skeleton rows left.
 * `read()` adds the moment of the call (the page idle after settling).
 */
async function pageMarks(page) {
  await page.evaluate(() => {
    const marks = (window.__qvMarks = {});
    addEventListener("pointerdown", () => (marks.press = performance.now()), { capture: true, once: true });
    const observer = new MutationObserver(() => {
      const now = performance.now();
      marks.page ??= document.querySelector(".research-page") ? now : undefined;
      if (document.querySelector('[data-testid="channel-card"]') && !document.querySelector(".research-page .rank-row.skeleton")) {
        marks.cards = now;
        observer.disconnect();
      }
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true });
  });
  return {
    read: () =>
      page.evaluate(() => {
        const { press, page, cards } = window.__qvMarks;
        return { page: page - press, cards: cards - press, idle: performance.now() - press };
      }),
  };
}

/** Milliseconds to send the recorded calls again from the page, each awaited before the next. */
const replay = (page, calls) =>
  page.evaluate(async (calls) => {
    const t0 = performance.now();
    for (const c of calls) {
      const res = await fetch(c.url, { method: "POST", headers: c.headers, body: c.body });
      await res.text();
    }
    return performance.now() - t0;
  }, calls);

async function seedResearch(app) {
  for (let c = 0; c < CATEGORIES; c++) {
    const category = await sqlExecute(app, "INSERT INTO categories (name, color, archived) VALUES (?, NULL, 0)", [`Category ${String(c).padStart(2, "0")}`]);
    for (let k = 0; k < PER_CATEGORY; k++) {
      const id = `UCbench${String(c * PER_CATEGORY + k).padStart(17, "0")}`;
      await sqlExecute(
        app,
        "INSERT INTO channels (id, name, subscriber_count, total_views, video_count, custom_url, archived) VALUES (?, ?, ?, ?, ?, ?, 0)",
        [id, `Channel ${c}-${k}`, 1000 * (k + 1), 1_000_000, 100, `@bench${c}x${k}`],
      );
      await sqlExecute(app, "INSERT INTO channel_categories (channel_id, category_id) VALUES (?, ?)", [id, category.lastInsertId]);
      // a stored snapshot, so the visit takes none
      await sqlExecute(
        app,
        "INSERT INTO channel_stats_history (channel_id, date, total_views, subscriber_count, video_count, views_delta, subs_delta) VALUES (?, '2026-01-01', 1000000, 1000, 100, 0, 0)",
        [id],
      );
    }
  }
}

async function main() {
  const ytdlp = fakePath("fake-ytdlp");
  const scratch = await mkdtemp(path.join(tmpdir(), "qv-bench-research-"));
  const scenario = path.join(scratch, "ytdlp.json");
  await writeFile(scenario, JSON.stringify(ytdlpScenario()));
  const backend = fakePath("fake-backend") ? await startFake("fake-backend") : null;
  const { app, browser, missing } = await startSignedIn({
    QUORVANTIS_BACKEND_URL: backend?.origin ?? "http://127.0.0.1:9",
    ...(ytdlp ? { QUORVANTIS_YTDLP: ytdlp } : {}),
    FAKE_YTDLP_SCENARIO: scenario,
    QUORVANTIS_YOUTUBE_WEB_URL: "http://127.0.0.1:9",
    QUORVANTIS_YOUTUBE_IMAGE_URL: "http://127.0.0.1:9",
  });
  try {
    if (missing) {
      console.log(`research-pages: skipped (${missing})`);
      return;
    }
    // Without the backend fake and its commands only the Research page's own load is measured.
    const withBackend = !!backend && !!ytdlp && (await hasCommand(app, "get_channel_details")) && (await hasCommand(app, "get_viewstats_all_time"));
    if (withBackend) {
      await backend.script({ method: "GET", path: "/api/viewstats/channel-stats-alltime", status: 200, body: JSON.stringify({ data: viewHistory(120, (i) => 1000 + (i % 17) * 50) }) });
      await backend.script({
        method: "GET",
        path: "/api/youtube/channels",
        status: 200,
        body: JSON.stringify({
          items: [{ id: CHANNEL_ID, snippet: { title: "Bench Shorts", description: "", thumbnails: {} }, statistics: { subscriberCount: "1000", viewCount: "50000000", videoCount: "1000" } }],
        }),
      });
    }
    await seedResearch(app);

    const page = await browser.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(app.url);
    const dock = page.getByRole("navigation", { name: "Main" });
    await dock.waitFor({ timeout: 15000 });
    await settled(page);
    const base = await pageMemory(page);
    console.log(`Shell signed in (before Research): heap ${mib(base.heap)}, ${base.nodes} DOM nodes`);

    // Research: from the click to the cards of the loaded catalogue on an idle page (with the backend
    // fake: to the first view history figures, which replace the ranked lists' loading rows).
    const marks = await pageMarks(page);
    const recording = recordCalls(page);
    let trace = await tracePart(page, "research");
    const at = await pressPoint(dock.getByRole("button", { name: "Research" }));
    let t0 = performance.now();
    await page.mouse.click(at.x, at.y);
    // one wait for both conditions: a second wait would add a round trip of the driver to the figure
    await page.waitForFunction(
      () => document.querySelector('[data-testid="channel-card"]') && !document.querySelector(".research-page .rank-row.skeleton"),
      null,
      { timeout: 60000 },
    );
    await settled(page);
    const researchTti = performance.now() - t0;
    await trace.stop();
    const inPage = await marks.read();
    recording.stop();
    const researchCalls = recording.calls;
    const printResearchFloor = async () => {
      const floor = await replay(page, researchCalls);
      if (process.env.BENCH_TRACE || process.env.BENCH_PROFILE) {
        // with the diagnostics on, each call of the floor again, alone, with its own time
        for (const c of researchCalls) {
          const ms = await replay(page, [c]);
          console.log(`[floor] ${ms.toFixed(1)} ms ${decodeURIComponent(new URL(c.url).pathname)} ${c.body.slice(0, 120).replace(/\s+/g, " ")}`);
        }
      }
      console.log(
        `table: Research page, 200 channels in 20 categories, navigation to interactive: ${researchTti.toFixed(0)} ms, ` +
          `floor (its ${researchCalls.length} SQL statements and native calls replayed back to back) ${floor.toFixed(0)} ms, ` +
          `ratio ${(researchTti / floor).toFixed(2)}x`,
      );
    };
    const research = await pageMemory(page);
    console.log(`Research, 200 channels in 20 categories: interactive after ${researchTti.toFixed(0)} ms; heap ${mib(research.heap)}, ${research.nodes} DOM nodes`);
    console.log(
      `Research, in the page from the pointer press: page element ${inPage.page.toFixed(0)} ms, cards without skeletons ${inPage.cards.toFixed(0)} ms, ` +
        `settled (read back) ${inPage.idle.toFixed(0)} ms; the rest of the figure above is the driver's own round trips`,
    );

    if (!withBackend) {
      console.log("research-pages: view history and Channel page skipped (no backend fake or commands in this build)");
      await printResearchFloor();
      return;
    }

    // The view history pass: one lookup per channel, 400 ms apart, each shown as it arrives; the page
    // is busy until the last has arrived.
    await page.waitForSelector(".recharts-line", { timeout: 60000 });
    await page.waitForSelector('.research-main[aria-busy="false"]', { timeout: CATEGORIES * PER_CATEGORY * 1000 + 60000 });
    await settled(page);
    const lastFigures = performance.now() - t0;
    const withHistory = await pageMemory(page);
    console.log(
      `Research, view history of 200 channels: first figures after ${researchTti.toFixed(0)} ms, last figures after ${(lastFigures / 1000).toFixed(1)} s ` +
        `(lookups 400 ms apart by design); heap ${mib(withHistory.heap)}, ${withHistory.nodes} DOM nodes`,
    );

    // Channel page: the first 40 Shorts, then scrolling until all 1,000 are listed.
    const channelRecording = recordCalls(page);
    trace = await tracePart(page, "channel");
    t0 = performance.now();
    await page.evaluate((id) => {
      history.pushState(null, "", `/channel/${id}`);
      dispatchEvent(new PopStateEvent("popstate"));
    }, CHANNEL_ID);
    await visibleCount(page, '[data-testid="short-card"]', { count: PAGE });
    await settled(page);
    const channelTti = performance.now() - t0;
    await trace.stop();
    channelRecording.stop();
    const firstPage = await pageMemory(page);
    console.log(`Channel page, first 40 Shorts: interactive after ${channelTti.toFixed(0)} ms; heap ${mib(firstPage.heap)}, ${firstPage.nodes} DOM nodes`);
    // Its floor: the first page's listing call (yt-dlp behind it) sent alone from the page; the best of three.
    const listing = channelRecording.calls.find((c) => c.url.includes("get_channel_shorts"));
    if (listing) {
      const alone = Math.min(...[await replay(page, [listing]), await replay(page, [listing]), await replay(page, [listing])]);
      console.log(
        `table: Channel page, first ${PAGE} Shorts interactive: ${channelTti.toFixed(0)} ms, ` +
          `floor (the listing call alone) ${alone.toFixed(0)} ms, ratio ${(channelTti / alone).toFixed(2)}x`,
      );
    }

    t0 = performance.now();
    while ((await page.getByTestId("short-card").count()) < SHORTS) {
      await page.locator(".shorts-sentinel").scrollIntoViewIfNeeded();
      await page.waitForTimeout(50);
      if (performance.now() - t0 > 300000) {
        const shown = await page.getByTestId("short-card").count();
        throw new Error(`only ${shown} of the 1,000 Shorts were listed after 5 minutes\n${app.stderr().split("\n").slice(-15).join("\n")}`);
      }
    }
    await settled(page);
    const allShorts = performance.now() - t0;
    const thousand = await pageMemory(page);
    // one selection among 1,000 cards, measured inside the page up to the next frame
    const selectMs = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const card = document.querySelectorAll('[data-testid="short-card"]')[500];
          const start = performance.now();
          card.dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true }));
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
        }),
    );
    // Replayed last: the Research page's native calls would otherwise run beside its view history pass.
    await printResearchFloor();
    console.log(`Channel page, 1,000 Shorts listed by scrolling in ${(allShorts / 1000).toFixed(1)} s (25 yt-dlp pages); heap ${mib(thousand.heap)}, ${thousand.nodes} DOM nodes; one Ctrl+Click selection to the next frame ${selectMs.toFixed(0)} ms`);
  } finally {
    await browser.close();
    await app.stop();
    await backend?.stop();
    await rm(scratch, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(`[bench] research-pages failed: ${err.stack ?? err}`);
  process.exit(1);
});
