// Niches page figures in Debian's Chromium against `quorvantis --serve` with the account fake serving
// a catalogue of 300 niches, whose 900 reference channels are all saved in the local database (so the
// page resolves every one of them without a request): from the dock's click to an idle page with the
// channels' figures on every card, and filter changes measured inside the page up to the next frame.
// Figures go to stdout.
import { startApp } from "../tests/e2e/lib/app.mjs";
import { launchBrowser } from "../tests/e2e/lib/browser.mjs";
import { fakePath, sqlExecute } from "../tests/e2e/lib/researchSetup.mjs";
import { startAccountService, startSignedIn, storeUserName } from "../tests/e2e/lib/shellSetup.mjs";
import { pressPoint } from "./press.mjs";
import { startTrace } from "./trace-hook.mjs";
import { visibleCount } from "./visible.mjs";

const NICHES = 300;
const PER_NICHE = 3;
const CATEGORIES = 10;
const HEATS = ["exploding", "rising", "stable", "declining"];
const COMPETITIONS = ["low", "medium", "high"];
const ROUNDS = 7;

const channelId = (k) => `UCbenchref${String(k).padStart(14, "0")}`;
const handle = (k) => `benchref${String(k).padStart(4, "0")}`;
// a third of the addresses name the channel id, the rest a handle
const channelUrl = (k) => (k % 3 === 0 ? `https://www.youtube.com/channel/${channelId(k)}` : `https://www.youtube.com/@${handle(k)}`);

function catalogue() {
  const now = Date.now();
  return Array.from({ length: NICHES }, (_, i) => ({
    id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
    name: `Bench niche ${i}`,
    category: `Category ${i % CATEGORIES}`,
    heat: HEATS[i % HEATS.length],
    competition: COMPETITIONS[i % COMPETITIONS.length],
    estimated_views_28d: 100_000 + i * 7919,
    content_style: "voiceover",
    description: `What niche ${i} is about, in one sentence.`,
    how_to_start: "Pick a topic.\nWrite a script.\nPost daily.",
    idea_sources: { subreddits: [`bench${i}`], hashtags: ["shorts"] },
    example_hooks: [`Hook one of niche ${i}.`, `Hook two of niche ${i}.`],
    // no subscriber figures in the catalogue: a card shows its sum only once the saved channels are read
    reference_channels: Array.from({ length: PER_NICHE }, (_, j) => {
      const k = i * PER_NICHE + j;
      return { name: `Reference ${k}`, url: channelUrl(k) };
    }),
    posting_frequency: "daily",
    publish_date: new Date(now - (i + 1) * 3_600_000).toISOString(),
    created_at: new Date(now - (i + 2) * 3_600_000).toISOString(),
  }));
}

const saveReferenceChannels = (app) =>
  sqlExecute(
    app,
    `WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < ${NICHES * PER_NICHE - 1})
     INSERT INTO channels (id, name, subscriber_count, total_views, video_count, custom_url, archived)
     SELECT printf('UCbenchref%014d', k), printf('Reference %d', k), 1000 + k * 37, 1000000 + k, 100, printf('@benchref%04d', k), 0 FROM n`,
  );

/** Resolves once the page's main thread has had an idle period after two frames. */
const settled = (page) =>
  page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => requestIdleCallback(() => resolve(), { timeout: 5000 })))),
  );

/**
 * One filter change from its event to the next frame, inside the page: { ms, rendered (the event's
 * script, React's render included), shown (cards) }.
 */
const changeFilter = (page, label, value) =>
  page.evaluate(
    ({ label, value }) =>
      new Promise((resolve) => {
        const select = document.querySelector(`select[aria-label="${label}"]`);
        const start = performance.now();
        select.value = value;
        select.dispatchEvent(new Event("change", { bubbles: true }));
        queueMicrotask(() => {
          const rendered = performance.now() - start;
          requestAnimationFrame(() =>
            setTimeout(() => resolve({ ms: performance.now() - start, rendered, shown: document.querySelectorAll('[data-testid="niche-card"]').length }), 0),
          );
        });
      }),
    { label, value },
  );

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  if (!fakePath("fake-account")) {
    console.log("niches-page: skipped (the account fake is not built)");
    return;
  }
  const account = await startAccountService();
  // Every reference channel is saved locally; a miss would ask this closed address and fail at once.
  const app = await startApp({ env: { ...account.env, QUORVANTIS_BACKEND_URL: "http://127.0.0.1:9" } });
  const browser = await launchBrowser();
  try {
    const missing = await storeUserName(app);
    if (missing) {
      console.log(`niches-page: skipped (${missing})`);
      return;
    }
    await account.control("tables/niches", catalogue());
    await saveReferenceChannels(app);
    await startSignedIn(browser.context, await account.passwordSession("test@example.com", "correct-horse"));

    const page = await browser.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(app.url);
    const dock = page.getByRole("navigation", { name: "Main" });
    await dock.waitFor({ timeout: 20000 });
    await settled(page);

    const trace = await startTrace(page);
    const at = await pressPoint(dock.getByRole("button", { name: "Niches" }));
    const t0 = performance.now();
    await page.mouse.click(at.x, at.y);
    await visibleCount(page, '[data-testid="niche-count"]', { text: `${NICHES} niches` });
    const cardsShown = performance.now() - t0;
    await visibleCount(page, ".niche-card__subs", { count: NICHES });
    await settled(page);
    const interactive = performance.now() - t0;
    await trace.stop();
    console.log(
      `Niches page, ${NICHES} niches with ${NICHES * PER_NICHE} saved reference channels: ` +
        `cards shown after ${cardsShown.toFixed(0)} ms, interactive (every card with its channels' figures, page idle) after ${interactive.toFixed(0)} ms`,
    );
    console.log(`table: Niches, ${NICHES} niches, interactive: ${interactive.toFixed(0)} ms`);

    const changes = [
      ["Heat", "rising", NICHES / HEATS.length, `${NICHES} -> ${NICHES / HEATS.length} cards`],
      ["Heat", "", NICHES, `${NICHES / HEATS.length} -> ${NICHES} cards`],
      ["Sort by", "competition", NICHES, `${NICHES} cards re-sorted`],
      ["Sort by", "newest", NICHES, `${NICHES} cards re-sorted back`],
    ];
    const times = changes.map(() => []);
    const scripting = changes.map(() => []);
    for (let round = 0; round < ROUNDS; round++) {
      for (const [i, [label, value, expected]] of changes.entries()) {
        const { ms, rendered, shown } = await changeFilter(page, label, value);
        if (shown !== expected) throw new Error(`${label} = "${value}" showed ${shown} cards, expected ${expected}`);
        times[i].push(ms);
        scripting[i].push(rendered);
        await settled(page);
      }
    }
    for (const [i, [label, value, , what]] of changes.entries()) {
      console.log(
        `Niches page, filter change ${label} = "${value || "All"}" (${what}) to the next frame: median ${median(times[i]).toFixed(1)} ms ` +
          `over ${ROUNDS} (min ${Math.min(...times[i]).toFixed(1)}, max ${Math.max(...times[i]).toFixed(1)}; the event's script ${median(scripting[i]).toFixed(1)} ms)`,
      );
    }
  } finally {
    await browser.close();
    await app.stop();
    await account.stop();
  }
}

main().catch((err) => {
  console.error(`[bench] niches-page failed: ${err.stack ?? err}`);
  process.exit(1);
});
