// Time from the start of the program (serve mode) to the sign-in screen being interactive in
// Chromium: the update check answers "no update" (fake account service standing in for the web
// site), the user's name is already stored. Median and range over RUNS starts. Beside the wall times,
// the time the page spent running script up to that point (its own share of the start).
import { cp, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { startApp } from "../tests/e2e/lib/app.mjs";
import { launchBrowser } from "../tests/e2e/lib/browser.mjs";
import { startAccountService, storeUserName } from "../tests/e2e/lib/shellSetup.mjs";

const RUNS = Number(process.env.RUNS ?? 7);
const account = await startAccountService();
const browser = await launchBrowser();
const seed = await startApp({ env: account.env });
const missing = await storeUserName(seed);
if (missing) {
  console.log(`skipped: ${missing}`);
  await seed.stop();
  await browser.close();
  await account.stop();
  process.exit(0);
}
await seed.stop({ keepData: true });

const served = [];
const interactive = [];
const scriptCpu = [];
const entryFetch = { br: [], identity: [] };
try {
  for (let i = 0; i < RUNS; i++) {
    const data = await mkdtemp(path.join(tmpdir(), "qv-bench-data-"));
    await cp(seed.dirs.data, data, { recursive: true });
    const t0 = performance.now();
    const app = await startApp({ env: account.env, dataHome: data });
    const t1 = performance.now();
    const page = await browser.newPage();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    await page.goto(app.url, { waitUntil: "commit" });
    await page.getByRole("button", { name: "Sign In" }).and(page.locator(":enabled")).waitFor({ timeout: 60000 });
    await page.getByPlaceholder("you@example.com").and(page.locator(":enabled")).waitFor();
    const t2 = performance.now();
    const { metrics } = await cdp.send("Performance.getMetrics");
    scriptCpu.push(metrics.find((m) => m.name === "ScriptDuration").value * 1000);
    served.push(t1 - t0);
    interactive.push(t2 - t0);
    await page.close();
    // Serve mode's share: the entry script fetched alone, compressed on request and plain.
    const entry = /src="(\/assets\/index-[^"]+\.js)"/.exec(await (await fetch(app.origin)).text())[1];
    for (const encoding of Object.keys(entryFetch)) {
      const f0 = performance.now();
      await (await fetch(app.origin + entry, { headers: { "accept-encoding": encoding } })).arrayBuffer();
      entryFetch[encoding].push(performance.now() - f0);
    }
    await app.stop();
    await rm(data, { recursive: true, force: true });
  }
} finally {
  await browser.close();
  await account.stop();
  await rm(seed.dirs.root, { recursive: true, force: true });
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(0)} ms (min ${s[0].toFixed(0)}, max ${s.at(-1).toFixed(0)})`;
};
console.log(`serve mode, ${RUNS} starts`);
console.log(`  process start -> serving line:          ${stats(served)}`);
console.log(`  process start -> sign-in interactive:   ${stats(interactive)}`);
console.log(`  page script time to sign-in:            ${stats(scriptCpu)}`);
console.log(`  entry script fetch, Accept-Encoding br:       ${stats(entryFetch.br)}`);
console.log(`  entry script fetch, Accept-Encoding identity: ${stats(entryFetch.identity)}`);
