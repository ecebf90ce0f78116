// VoiceLab benchmarks in Debian's Chromium. (1) mixAndEncodeMp3 of a 60-second mix: twelve 5 s voice
// clips (half at 24 kHz, so the mix resamples them) under 60 s of 48 kHz stereo music, the page's own
// mix code bundled from web/src. (2) An editor of 100 lines against `quorvantis --serve`: "Continue
// Last Session" until all 100 line files are decoded, then frame times while the timeline plays and
// while the playhead is scrubbed. Figures go to stdout.
import { mkdir, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "../tests/e2e/lib/browser.mjs";
import { sqlExecute, startSignedIn } from "../tests/e2e/lib/researchSetup.mjs";
import { openDockPage, toneMp3 } from "../tests/e2e/lib/voiceSetup.mjs";

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../web");
const RUNS = Number(process.env.RUNS ?? 5);
const LINES = 100;

async function bundle(contents) {
  const esbuild = createRequire(path.join(webDir, "package.json"))("esbuild");
  const result = await esbuild.build({
    stdin: { contents, resolveDir: webDir, loader: "ts", sourcefile: "bench-voicelab-entry.ts" },
    bundle: true,
    format: "iife",
    platform: "browser",
    target: "es2022",
    write: false,
    logLevel: "silent",
  });
  return result.outputFiles[0].text;
}

const stats = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1], n: values.length };
};
const ms = (v) => `${v.toFixed(1)} ms`;

async function benchMix() {
  const code = await bundle(`
    import { mixAndEncodeMp3 } from "./src/voicelab/mix";
    function tone(seconds, rate, channels, freq) {
      const b = new AudioBuffer({ numberOfChannels: channels, length: Math.round(seconds * rate), sampleRate: rate });
      for (let c = 0; c < channels; c++) {
        const d = b.getChannelData(c);
        for (let i = 0; i < d.length; i++) d[i] = 0.3 * Math.sin((2 * Math.PI * freq * i) / rate) * (0.6 + 0.4 * Math.sin(i / rate * 3));
      }
      return b;
    }
    globalThis.__mixBench = async () => {
      const voices = Array.from({ length: 12 }, (_, i) => tone(5, i % 2 ? 24000 : 44100, 1, 180 + i * 20));
      const music = tone(60, 48000, 2, 440);
      const t0 = performance.now();
      const r = await mixAndEncodeMp3({ voices, voiceGain: 1, music, musicGain: 0.1, musicStart: 0 });
      return { ms: performance.now() - t0, bytes: r.size, duration: r.duration };
    };
  `);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto("about:blank");
    await page.evaluate(code);
    const times = [];
    let last;
    for (let r = 0; r < RUNS; r++) {
      last = await page.evaluate(() => globalThis.__mixBench());
      times.push(last.ms);
    }
    const s = stats(times);
    console.log(`mixAndEncodeMp3, 60 s mix with music (Chromium): median ${ms(s.median)}, max ${ms(s.max)} over ${s.n} runs; ${(last.bytes / 1024).toFixed(0)} KiB, ${last.duration.toFixed(1)} s`);
  } finally {
    await browser.close();
  }
}

async function lineFiles(folder) {
  await mkdir(folder, { recursive: true });
  const files = [];
  const bytes = await toneMp3(2); // one encoding: every line decodes its own copy
  for (let i = 0; i < LINES; i++) {
    const file = path.join(folder, `session_bench_${i}.mp3`);
    await writeFile(file, bytes);
    files.push(file);
  }
  return files;
}

async function frameTimes(page, action) {
  await page.evaluate(() => {
    globalThis.__frames = [];
    let last = performance.now();
    const tick = (now) => {
      globalThis.__frames.push(now - last);
      last = now;
      if (globalThis.__frames.length < 100000) globalThis.__rafId = requestAnimationFrame(tick);
    };
    globalThis.__rafId = requestAnimationFrame(tick);
  });
  await action();
  return page.evaluate(() => {
    cancelAnimationFrame(globalThis.__rafId);
    return globalThis.__frames.slice(1);
  });
}

async function benchEditor() {
  const { app, browser, missing } = await startSignedIn();
  try {
    if (missing) return console.log(`editor: skipped (${missing})`);
    const files = await lineFiles(path.join(app.dirs.exports, "audio"));
    const lines = files.map((file, i) => ({ id: `line_bench_${i}`, text: `Benchmark line number ${i + 1}.`, audio_path: file, duration: 2, waveform: null, alignment: null }));
    await sqlExecute(app, "CREATE TABLE IF NOT EXISTS voicelab_session (id INTEGER PRIMARY KEY CHECK (id = 1), session_id TEXT NOT NULL, lines_json TEXT NOT NULL, voice_volume INTEGER DEFAULT 100, music_file_path TEXT, music_volume_db REAL DEFAULT -20, music_start_time REAL DEFAULT 0, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP)");
    await sqlExecute(app, "INSERT OR REPLACE INTO voicelab_session (id, session_id, lines_json) VALUES (1, 'session_bench', ?)", [JSON.stringify(lines)]);
    const page = await openDockPage(browser, app, "VoiceLab");
    await page.getByRole("button", { name: "Continue Last Session" }).waitFor({ timeout: 20000 });
    const t0 = Date.now();
    await page.getByRole("button", { name: "Continue Last Session" }).click();
    await page.locator(`[data-testid=timeline][data-buffers="${LINES}"]`).waitFor({ timeout: 120000 });
    const interactive = Date.now() - t0;
    console.log(`editor of ${LINES} lines: interactive with every line file decoded after ${ms(interactive)}`);

    await page.getByRole("button", { name: "Play", exact: true }).first().waitFor();
    const playing = await frameTimes(page, async () => {
      await page.locator(".tl-play").click();
      await page.waitForTimeout(4000);
      await page.locator(".tl-play").click();
    });
    const p = stats(playing);
    console.log(`  frame time while playing: median ${ms(p.median)}, p95 ${ms(p.p95)}, max ${ms(p.max)} (${p.n} frames)`);

    const ruler = await page.locator(".tl-ruler").boundingBox();
    const scrubbing = await frameTimes(page, async () => {
      await page.mouse.move(ruler.x + 20, ruler.y + 10);
      await page.mouse.down();
      for (let k = 0; k < 120; k++) await page.mouse.move(ruler.x + 20 + ((k * 9) % (ruler.width - 40)), ruler.y + 10);
      await page.mouse.up();
    });
    const s = stats(scrubbing);
    console.log(`  frame time while scrubbing: median ${ms(s.median)}, p95 ${ms(s.p95)}, max ${ms(s.max)} (${s.n} frames)`);
  } finally {
    await browser.close();
    await app.stop();
  }
}

await benchMix();
await benchEditor();
