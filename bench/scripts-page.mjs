// Scripts page, Scraped tab with 50 categories and 10,000 scripts, in Debian's Chromium against
// `quorvantis --serve`: time to interactive, the cost of one 2-second statistics round (statements
// and milliseconds), and in a category of 1,000 scripts the time from a keystroke in the search
// box to the repaint. Figures go to stdout.
import { sqlExecute, startSignedIn } from "../tests/e2e/lib/researchSetup.mjs";
import { startTrace } from "./trace-hook.mjs";
import { visibleCount } from "./visible.mjs";

const CATEGORIES = 50;
const SCRIPTS = 10_000;
const BIG = 1_000; // scripts of the first category
const CHANNELS_PER_CATEGORY = 3;

/** One statement per batch: the scripts of a job come from a recursive series. */
async function seed(app) {
  const perOther = Math.floor((SCRIPTS - BIG) / (CATEGORIES - 1));
  for (let c = 0; c < CATEGORIES; c++) {
    const count = c === 0 ? BIG : c === CATEGORIES - 1 ? SCRIPTS - BIG - perOther * (CATEGORIES - 2) : perOther;
    const category = (await sqlExecute(app, "INSERT INTO categories (name, color, archived) VALUES (?, NULL, 0)", [`Category ${String(c).padStart(2, "0")}`]))
      .lastInsertId;
    for (let k = 0; k < CHANNELS_PER_CATEGORY; k++) {
      const id = `UCscripts${String(c * CHANNELS_PER_CATEGORY + k).padStart(15, "0")}`;
      await sqlExecute(app, "INSERT INTO channels (id, name, subscriber_count, total_views, archived) VALUES (?, ?, 1000, ?, 0)", [id, `Channel ${c}-${k}`, 1000 * (k + 1)]);
      await sqlExecute(app, "INSERT INTO channel_categories (channel_id, category_id) VALUES (?, ?)", [id, category]);
      const share = Math.floor(count / CHANNELS_PER_CATEGORY) + (k === 0 ? count % CHANNELS_PER_CATEGORY : 0);
      const job = (await sqlExecute(app, "INSERT INTO script_jobs (channel_id, channel_name, category_id, archived) VALUES (?, ?, ?, 0)", [id, `Channel ${c}-${k}`, category]))
        .lastInsertId;
      await sqlExecute(
        app,
        `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
         INSERT INTO scripts (job_id, video_id, title, text, word_count, status, archived)
         SELECT ?, printf('v%d_%d_%d', ?, ?, i), printf('Script %d of channel %d-%d', i, ?, ?),
                printf('Story number %d. It starts with a hook about item %d. Then it explains why it matters. It ends with a twist number %d.', i, i * 7, i * 13),
                24, 'scraped', 0 FROM n`,
        [share, job, c, k, c, k],
      );
    }
  }
}

/** Resolves once the page's main thread has had an idle period after two frames. */
const settled = (page) =>
  page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => requestIdleCallback(() => resolve(), { timeout: 5000 })))),
  );

/** Records every SQL call the page makes over serve mode: query start and end times. */
function recordSql() {
  const calls = [];
  window.__sqlCalls = calls;
  const original = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = typeof input === "string" ? input : input.url;
    if (!url.includes("/ipc/plugin%3Asql")) return original(input, init);
    const entry = { start: performance.now(), end: 0 };
    calls.push(entry);
    try {
      return await original(input, init);
    } finally {
      entry.end = performance.now();
    }
  };
}

async function main() {
  const { app, browser, missing } = await startSignedIn();
  try {
    if (missing) {
      console.log(`scripts-page: skipped (${missing})`);
      return;
    }
    const t = performance.now();
    await seed(app);
    console.log(`seeded ${CATEGORIES} categories, ${SCRIPTS} scripts in ${((performance.now() - t) / 1000).toFixed(1)} s`);

    await browser.context.addInitScript(recordSql);
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(app.url);
    await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 15000 });
    await settled(page);

    // Time to interactive: from the route change to the first page of cards with their counts and avatars.
    const trace = await startTrace(page);
    let t0 = performance.now();
    await page.evaluate(() => {
      // the page's own clock, checked on every frame: when the first page of cards is whole
      const start = performance.now();
      const whole = () => {
        const cards = document.querySelectorAll('[data-testid="category-card"]');
        return (
          cards.length >= 8 &&
          !document.querySelector(".category-card__placeholder") &&
          [...document.querySelectorAll(".category-card__foot > :first-child")].every((el) => el.textContent !== "0 scripts")
        );
      };
      const look = () => (whole() ? (window.__cardsWhole = performance.now() - start) : requestAnimationFrame(look));
      requestAnimationFrame(look);
      history.pushState(null, "", "/scripts");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await visibleCount(page, '[data-testid="category-card"]', { count: 8 });
    await page.waitForFunction(
      () =>
        !document.querySelector(".category-card__placeholder") &&
        [...document.querySelectorAll(".category-card__foot > :first-child")].every((el) => el.textContent !== "0 scripts"),
      undefined,
      { timeout: 60000 },
    );
    await settled(page);
    const interactive = performance.now() - t0;
    await trace.stop();
    const cardsWhole = await page.evaluate(() => window.__cardsWhole);
    console.log(`Scraped tab, ${CATEGORIES} categories and ${SCRIPTS} scripts: interactive after ${interactive.toFixed(0)} ms`);
    console.log(`  the first page of cards whole after ${cardsWhole.toFixed(0)} ms by the page's clock (the frame that showed them)`);
    console.log(`table: Scripts, Scraped tab with ${CATEGORIES} categories / ${SCRIPTS} scripts, interactive: ${interactive.toFixed(0)} ms`);

    // One statistics round: the calls of a burst (rounds start 2 s apart), after the tab has settled.
    await page.evaluate(() => (window.__sqlCalls.length = 0));
    await page.waitForTimeout(6500);
    const rounds = await page.evaluate(() => {
      const calls = [...window.__sqlCalls].sort((a, b) => a.start - b.start);
      const bursts = [];
      for (const call of calls) {
        const last = bursts[bursts.length - 1];
        if (last && call.start - last.lastStart < 300) {
          last.calls.push(call);
          last.lastStart = call.start;
        } else bursts.push({ calls: [call], lastStart: call.start });
      }
      return bursts.map((b) => ({
        statements: b.calls.length,
        ms: Math.max(...b.calls.map((c) => c.end)) - b.calls[0].start,
      }));
    });
    for (const r of rounds) console.log(`statistics round: ${r.statements} statements, ${r.ms.toFixed(0)} ms from the first request to the last answer`);

    // A category of 1,000 scripts: keystroke in the search box to repaint.
    t0 = performance.now();
    await page.getByTestId("category-card").filter({ hasText: "Category 00" }).click();
    await visibleCount(page, '[data-testid="script-card"]', { count: 60 });
    await settled(page);
    console.log(`Category of ${BIG} scripts: first 60 cards listed after ${(performance.now() - t0).toFixed(0)} ms`);
    await page.getByPlaceholder("Search scripts...").focus();
    for (const text of ["7", "77"]) {
      const figures = await page.evaluate(
        (typed) =>
          new Promise((resolve) => {
            const list = document.querySelector(".script-list");
            const start = performance.now();
            let echo = 0;
            // the cards change once the filtered list has rendered
            const observer = new MutationObserver(() => {
              observer.disconnect();
              requestAnimationFrame(() =>
                setTimeout(() => resolve({ echo, list: performance.now() - start, listed: document.querySelector(".category-view__head .qs-muted").textContent }), 0),
              );
            });
            observer.observe(list, { childList: true });
            document.execCommand("insertText", false, typed);
            requestAnimationFrame(() => setTimeout(() => (echo = performance.now() - start), 0));
          }),
        text.slice(-1),
      );
      console.log(
        `search "${text}" in ${BIG} scripts: the box repainted after ${figures.echo.toFixed(0)} ms, the list (${figures.listed}) after ${figures.list.toFixed(0)} ms`,
      );
      await settled(page);
    }
  } finally {
    await browser.close();
    await app.stop();
  }
}

main().catch((err) => {
  console.error(`[bench] scripts-page failed: ${err.stack ?? err}`);
  process.exit(1);
});
