// The web data layer end to end in serve mode (its own code in Chromium, the real SQL plugin and
// database file): saving one scrape batch of 10 scripts, and loading a category's script library
// of 10,000 scripts with the Scripts page's query (getScriptsByCategory), beside its floor: SQLite's
// own JSON of the same rows (json_group_array(json_object(...))) in one statement, fetched the same way.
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
    // The floor: the same query's rows as one JSON text made by SQLite, through the same select.
    const floor = await page.evaluate(
      async ({ runs, categoryId }) => {
        const { getDb, live } = globalThis.__qvData.db;
        const db = await getDb();
        const keys = Object.keys((await globalThis.__qvData.scriptJobs.getScriptsByCategory(categoryId))[0]);
        const members = keys.map((k) => `'${k}', "${k}"`).join(", ");
        const sql = `SELECT json_group_array(json_object(${members})) AS rows FROM (
           SELECT s.*, j.channel_name, j.created_at AS scraped_at FROM scripts s
           JOIN script_jobs j ON j.id = s.job_id
           WHERE j.category_id = ? AND ${live("s")} AND ${live("j")}
           ORDER BY j.created_at DESC, s.id ASC)`;
        const times = [];
        let count = 0;
        for (let r = 0; r < runs; r++) {
          const t0 = performance.now();
          const answer = await db.select(sql, [categoryId]);
          count = JSON.parse(answer[0].rows).length;
          times.push(performance.now() - t0);
        }
        return { times, count };
      },
      { runs: Math.min(RUNS, 7), categoryId },
    );
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const stats = (xs) => {
      const s = [...xs].sort((a, b) => a - b);
      return `median ${s[Math.floor(s.length / 2)].toFixed(1)} ms (min ${s[0].toFixed(1)}, max ${s.at(-1).toFixed(1)})`;
    };
    console.log(`save one scrape batch of 10 scripts (${RUNS} runs):  ${stats(saveTimes)}`);
    console.log(`load the library of ${load.count} scripts (${load.times.length} runs): ${stats(load.times)}`);
    console.log(`the same ${floor.count} rows as SQLite's own JSON in one statement (${floor.times.length} runs): ${stats(floor.times)}`);
    console.log(
      `table: library of ${load.count} scripts through getScriptsByCategory: ${median(load.times).toFixed(1)} ms, ` +
        `floor (json_group_array(json_object(...)) in one statement) ${median(floor.times).toFixed(1)} ms, ` +
        `ratio ${(median(load.times) / median(floor.times)).toFixed(2)}x`,
    );
  }
} finally {
  await browser.close();
  await app.stop();
}
