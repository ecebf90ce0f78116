// The web data layer end to end in serve mode (its own code in Chromium, the real SQL plugin and
// database file): saving one scrape batch of 10 scripts, and loading a category's script library
// of 10,000 scripts with the Scripts page's query (getScriptsByCategory).
import { startApp } from "../tests/e2e/lib/app.mjs";
import { launchBrowser } from "../tests/e2e/lib/browser.mjs";
import { openDataPage } from "../tests/e2e/lib/pageData.mjs";
import { sqlExecute } from "../tests/e2e/lib/researchSetup.mjs";
import { offlineEnv, storeUserName } from "../tests/e2e/lib/shellSetup.mjs";

const RUNS = Number(process.env.RUNS ?? 15);
const LIBRARY = 10000;
const app = await startApp({ env: await offlineEnv() });
const browser = await launchBrowser();
try {
  const missing = await storeUserName(app);
  if (missing) {
    console.log(`skipped: ${missing}`);
  } else {
    const category = await sqlExecute(app, "INSERT INTO categories (name, color, archived) VALUES ('Bench', '#888888', 0)");
    const categoryId = category.lastInsertId;
    await sqlExecute(app, "INSERT INTO channels (id, name, archived) VALUES ('UCbench', 'Bench channel', 0)");
    await sqlExecute(app, "INSERT INTO channel_categories (channel_id, category_id) VALUES ('UCbench', ?)", [categoryId]);
    const page = await openDataPage(browser, app);

    // One batch: ten transcripts of ~180 words, as a Shorts scrape brings them.
    const saveTimes = await page.evaluate(async (runs) => {
      const words = Array.from({ length: 180 }, (_, i) => `word${i % 37}`).join(" ");
      const items = Array.from({ length: 10 }, (_, i) => ({ video_id: `vid${i}`, title: `Short ${i}`, text: words, word_count: 180 }));
      const times = [];
      for (let r = 0; r < runs; r++) {
        const t0 = performance.now();
        await globalThis.__qvData.scriptJobs.saveScriptJob("UCbench", "Bench channel", items, true);
        times.push(performance.now() - t0);
      }
      return times;
    }, RUNS);

    // The library: one job holding the rest of 10,000 scripts, written in one statement.
    const saved = RUNS * 10;
    const job = await sqlExecute(app, "INSERT INTO script_jobs (channel_id, channel_name, category_id) VALUES ('UCbench', 'Bench channel', ?)", [categoryId]);
    await sqlExecute(
      app,
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
       INSERT INTO scripts (job_id, video_id, title, text, word_count, status)
       SELECT ?, 'lib' || i, 'Library short ' || i, printf('%.*c', 1100, 'x'), 180, 'scraped' FROM n`,
      [LIBRARY - saved, job.lastInsertId],
    );
    const load = await page.evaluate(
      async ({ runs, categoryId }) => {
        const times = [];
        let count = 0;
        for (let r = 0; r < runs; r++) {
          const t0 = performance.now();
          count = (await globalThis.__qvData.scriptJobs.getScriptsByCategory(categoryId)).length;
          times.push(performance.now() - t0);
        }
        return { times, count };
      },
      { runs: Math.min(RUNS, 7), categoryId },
    );
    const stats = (xs) => {
      const s = [...xs].sort((a, b) => a - b);
      return `median ${s[Math.floor(s.length / 2)].toFixed(1)} ms (min ${s[0].toFixed(1)}, max ${s.at(-1).toFixed(1)})`;
    };
    console.log(`save one scrape batch of 10 scripts (${RUNS} runs):  ${stats(saveTimes)}`);
    console.log(`load the library of ${load.count} scripts (${load.times.length} runs): ${stats(load.times)}`);
  }
} finally {
  await browser.close();
  await app.stop();
}
