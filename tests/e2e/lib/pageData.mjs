// The web data layer (web/src/data) bundled for the served page, so that tests and benchmarks run
// its real functions in the browser against the real program: its own copy of the platform layer
// takes the page's serve token from session storage and calls /ipc as the interface does.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../web");
export const DATABASE_FILE = ["com.quorvantis.app", "quorvantis.db"];

const ENTRY = `
import * as settings from "./src/data/settings";
import * as scriptJobs from "./src/data/scriptJobs";
import { getDb, live } from "./src/data/db";
import { getBulkTranscripts } from "./src/data/commands";
import { createScrapeQueue } from "./src/data/scrapeQueue";

// The scrape queue with the real command and stores; the notices of the interface are recorded.
async function scrape(request) {
  const toasts = [];
  const queue = createScrapeQueue(() => ({
    getBulkTranscripts,
    saveScriptJob: scriptJobs.saveScriptJob,
    logScrapeActivity: scriptJobs.logScrapeActivity,
    refreshScrapeKeys() {},
    refreshRecentActivity() {},
    setProgress() {},
    setNotice() {},
    noteOutcome() {},
    showToast(message, kind) { toasts.push({ message, kind }); },
  }));
  await queue.start(request);
  return toasts;
}

globalThis.__qvData = { settings, scriptJobs, scrape, db: { getDb, live } };
`;

let bundled = null;

/** The bundle's source (an IIFE that sets globalThis.__qvData); built once per process. */
export async function dataLayerBundle() {
  if (bundled) return bundled;
  const esbuild = createRequire(path.join(webDir, "package.json"))("esbuild");
  const result = await esbuild.build({
    stdin: { contents: ENTRY, resolveDir: webDir, loader: "ts", sourcefile: "e2e-data-entry.ts" },
    bundle: true,
    format: "iife",
    platform: "browser",
    target: "es2022",
    write: false,
    logLevel: "silent",
    define: { "import.meta.env.DEV": "false", "import.meta.env.PROD": "true" },
  });
  bundled = result.outputFiles[0].text;
  return bundled;
}

/**
 * Opens the program's page (which keeps the serve token) and loads the data layer into it; the
 * functions are then at globalThis.__qvData (use page.evaluate).
 */
export async function openDataPage(browser, app) {
  const page = await browser.newPage();
  await page.goto(app.url);
  await page.waitForFunction(() => sessionStorage.getItem("quorvantis-token") !== null);
  // Evaluated over the debugging protocol: the page's own policy admits no inline scripts.
  await page.evaluate(await dataLayerBundle());
  return page;
}

/** better-sqlite3 from the web workspace (a test reads the database file as any program could). */
export function openDatabaseFile(file) {
  const Database = createRequire(path.join(webDir, "package.json"))("better-sqlite3");
  return new Database(file, { readonly: true, fileMustExist: true });
}
