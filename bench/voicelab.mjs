// VoiceLab benchmarks. (1) mixAndEncodeMp3 of a 60-second mix: twelve 5 s voice clips (half at
// 24 kHz, so the mix resamples them) under 60 s of 48 kHz stereo music, the page's own mix code bundled
// from web/src and its MP3 encoded by the program (each piece sent to encode_mp3_append as it is mixed;
// the same mix sent whole to encode_mp3 is timed in the same runs for comparison, and so is the music's
// resampling alone); in Debian's Chromium
// on a page of `quorvantis --serve`, then in the program's own window (WebKitGTK, headless under a private Xvfb,
// the code run in the page by the window probe). (2) An editor of 100 lines against
// `quorvantis --serve` in Chromium: "Continue Last Session" until all 100 line files are decoded, then
// frame times while the timeline plays and while the playhead is scrubbed. Figures go to stdout; the
// "table: ..." lines set the mix against Debian's lame encoding the same PCM at the same settings, and
// the editor against the same 100 files decoded back to back in the page.
import { spawn, spawnSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "../tests/e2e/lib/browser.mjs";
import { sqlExecute, startSignedIn } from "../tests/e2e/lib/researchSetup.mjs";
import { binaryPath, startApp } from "../tests/e2e/lib/app.mjs";
import { openDockPage, toneMp3 } from "../tests/e2e/lib/voiceSetup.mjs";
import { startTrace } from "./trace-hook.mjs";

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../web");
const RUNS = Number(process.env.RUNS ?? 5);
const LINES = 100;

// The page's workers are its built ones, as the program serves them: a worker the source names by
// `new URL("./x.worker.ts", import.meta.url)` is loaded from the build's assets/x.worker-<hash>.js.
const builtWorkers = {
  name: "built-workers",
  setup(build) {
    build.onLoad({ filter: /\.ts$/ }, async (args) => {
      const source = await readFile(args.path, "utf8");
      if (!source.includes(".worker.ts\", import.meta.url)")) return undefined;
      const assets = path.join(process.env.QUORVANTIS_BUILD_DIR ?? path.join(webDir, "../build"), "web-dist/assets");
      const files = await readdir(assets);
      const contents = source.replace(/new URL\("\.\/([\w.]+)\.worker\.ts", import\.meta\.url\)/g, (_, name) => {
        const built = files.find((f) => f.startsWith(`${name}.worker-`) && f.endsWith(".js"));
        if (!built) throw new Error(`no built worker ${name} in ${assets}: build the program first`);
        return `new URL("/assets/${built}", location.href)`;
      });
      return { contents, loader: "ts" };
    });
  },
};

async function bundle(contents) {
  const esbuild = createRequire(path.join(webDir, "package.json"))("esbuild");
  const result = await esbuild.build({
    plugins: [builtWorkers],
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

const mixSummary = (where, runs) => {
  const s = stats(runs.map((r) => r.ms));
  const mix = stats(runs.map((r) => r.mixMs));
  const oneCall = stats(runs.map((r) => r.oneCallMs));
  const resample = stats(runs.map((r) => r.resampleMs));
  const fresh = stats(runs.map((r) => r.freshMs));
  const alone = stats(runs.map((r) => r.aloneMs));
  const last = runs[runs.length - 1];
  return (
    `mixAndEncodeMp3, 60 s mix with music (${where}): median ${ms(s.median)}, max ${ms(s.max)} over ${s.n} runs; ${(last.bytes / 1024).toFixed(0)} KiB, ${last.duration.toFixed(1)} s\n` +
    `  the mix alone (resampling, adding) takes median ${ms(mix.median)}; each piece goes to the encoder as it is mixed\n` +
    `  the music alone (60 s of 48 kHz stereo) resampled to 44.1 kHz by resampleBuffer: median ${ms(resample.median)}, max ${ms(resample.max)}\n` +
    `    (the same filter on the page's thread alone, no workers: median ${ms(alone.median)})\n` +
    `    (its floor: the same 60 s of stereo at 44.1 kHz written once into a new buffer, what the memory alone costs: median ${ms(fresh.median)})\n` +
    `  the same mix sent whole in one encode_mp3 call, in the same runs: median ${ms(oneCall.median)}, max ${ms(oneCall.max)}`
  );
};

// The first line of `child`'s stdout that starts with `prefix`, or null once it ends or `timeoutMs` passes.
function lineStartingWith(child, prefix, timeoutMs) {
  return new Promise((resolve) => {
    const lines = createInterface({ input: child.stdout });
    let settled = false;
    const done = (value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(value);
      lines.close();
    };
    const timer = setTimeout(() => done(null), timeoutMs);
    lines.on("line", (line) => line.startsWith(prefix) && done(line));
    lines.once("close", () => done(null));
  });
}

// The same bundle run RUNS times in the page of the program's window.
async function benchMixWindow(code, floor) {
  if (spawnSync("sh", ["-c", "command -v Xvfb"]).status !== 0) return console.log("mixAndEncodeMp3 (window): skipped, Xvfb is not installed");
  const root = await mkdtemp(path.join(tmpdir(), "qv-bench-window-"));
  const xvfb = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"], { stdio: ["ignore", "pipe", "ignore"] });
  let app;
  try {
    const display = await lineStartingWith(xvfb, "", 20000);
    if (!display) throw new Error("Xvfb did not report a display");
    const script = path.join(root, "mix-bench.js");
    await writeFile(script, `${code}\nconst runs = [];\nfor (let r = 0; r < ${RUNS}; r++) runs.push(await globalThis.__mixBench());\nreturn runs;\n`);
    for (const dir of ["data", "state", "exports"]) await mkdir(path.join(root, dir));
    await mkdir(path.join(root, "runtime"), { mode: 0o700 });
    app = spawn(binaryPath(), [], {
      env: {
        ...process.env,
        HOME: root,
        XDG_DATA_HOME: path.join(root, "data"),
        XDG_STATE_HOME: path.join(root, "state"),
        XDG_RUNTIME_DIR: path.join(root, "runtime"),
        QUORVANTIS_EXPORTS_DIR: path.join(root, "exports"),
        QUORVANTIS_AUDIO_OUT: "null",
        QUORVANTIS_SECRET_BACKEND: "file",
        DISPLAY: `:${display}`,
        WAYLAND_DISPLAY: "",
        GDK_BACKEND: "x11",
        NO_AT_BRIDGE: "1",
        QUORVANTIS_WINDOW_PROBE: "script",
        QUORVANTIS_WINDOW_PROBE_SCRIPT: script,
      },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let stderr = "";
    app.stderr.setEncoding("utf8");
    app.stderr.on("data", (chunk) => (stderr += chunk));
    const line = await lineStartingWith(app, "window-probe: script", 600000);
    const runs = line?.startsWith("window-probe: script [") ? JSON.parse(line.slice("window-probe: script ".length)) : null;
    if (!runs) throw new Error(`no result from the window: ${line ?? "no probe line"}\n${stderr}`);
    console.log(mixSummary("window, WebKitGTK", runs));
    mixTable("window, WebKitGTK", runs.map((r) => r.ms), floor);
  } finally {
    app?.kill("SIGTERM");
    xvfb.kill("SIGTERM");
    await rm(root, { recursive: true, force: true });
  }
}

async function benchMix() {
  const code = await bundle(`
    import { encodeMp3, mixAndEncodeMp3, mixToChannels, resampleBuffer, toInterleavedInt16 } from "./src/voicelab/mix";
    import { bytesToBase64 } from "./src/platform/base64";
    import { addResampled } from "./src/voicelab/resample";
    function tone(seconds, rate, channels, freq) {
      const b = new AudioBuffer({ numberOfChannels: channels, length: Math.round(seconds * rate), sampleRate: rate });
      for (let c = 0; c < channels; c++) {
        const d = b.getChannelData(c);
        for (let i = 0; i < d.length; i++) d[i] = 0.3 * Math.sin((2 * Math.PI * freq * i) / rate) * (0.6 + 0.4 * Math.sin(i / rate * 3));
      }
      return b;
    }
    const input = () => ({
      voices: Array.from({ length: 12 }, (_, i) => tone(5, i % 2 ? 24000 : 44100, 1, 180 + i * 20)),
      voiceGain: 1,
      music: tone(60, 48000, 2, 440),
      musicGain: 0.1,
      musicStart: 0,
    });
    globalThis.__mixBench = async () => {
      // The whole mix in one encode_mp3 call, as before the mix went in pieces: for comparison in the same conditions.
      const whole = input();
      const t2 = performance.now();
      await mixAndEncodeMp3(whole, { encode: encodeMp3 });
      const oneCallMs = performance.now() - t2;
      const mix = input();
      const t0 = performance.now();
      const r = await mixAndEncodeMp3(mix);
      const ms = performance.now() - t0;
      // The mix alone, for the split of the time.
      const again = input();
      const t1 = performance.now();
      await mixToChannels(again);
      const mixMs = performance.now() - t1;
      // The music's resampling alone: what decoding a music file above 44.1 kHz adds as well.
      const music = again.music;
      const t3 = performance.now();
      await resampleBuffer(music, 44100);
      const resampleMs = performance.now() - t3;
      const t4 = performance.now();
      const fresh = new AudioBuffer({ numberOfChannels: 2, length: 60 * 44100, sampleRate: 44100 });
      fresh.getChannelData(0).fill(0.25);
      fresh.getChannelData(1).fill(0.25);
      const freshMs = performance.now() - t4;
      const t5 = performance.now();
      const n = Math.ceil(music.duration * 44100);
      addResampled(music.getChannelData(0), music.getChannelData(1), new Float32Array(n), new Float32Array(n), n, 0, 48000, 44100, 1);
      const aloneMs = performance.now() - t5;
      return { ms, mixMs, oneCallMs, resampleMs, freshMs, aloneMs, bytes: r.size, duration: r.duration };
    };
    // The mixed samples as 16-bit little-endian stereo, base64: what the floor's encoder is given.
    globalThis.__mixPcm = async () => {
      const { left, right } = await mixToChannels(input());
      const pcm = toInterleavedInt16(left, right);
      return bytesToBase64(new Uint8Array(pcm.buffer));
    };
  `);
  // The page's encoder is the program's: the bundle runs on a page of the served program.
  const app = await startApp();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(app.url);
    await page.waitForFunction(() => sessionStorage.getItem("quorvantis-token"));
    await page.evaluate(code);
    const runs = [];
    for (let r = 0; r < RUNS; r++) runs.push(await page.evaluate(() => globalThis.__mixBench()));
    console.log(mixSummary("Chromium", runs));
    const floor = await lameFloor(Buffer.from(await page.evaluate(() => globalThis.__mixPcm()), "base64"));
    mixTable("Chromium", runs.map((r) => r.ms), floor);
    await benchMixWindow(code, floor);
  } finally {
    await browser.close();
    await app.stop();
  }
}

// Debian's lame on the same mixed PCM with encode_mp3's settings: MPEG-1 Layer III, 192 kbit/s CBR,
// plain stereo, quality 3, no bit reservoir, no tag, no ReplayGain analysis (the library's default;
// the lame program's own default would add it). Median wall time of RUNS runs, or null.
async function lameFloor(pcm) {
  if (spawnSync("sh", ["-c", "command -v lame"]).status !== 0) return null;
  const dir = await mkdtemp(path.join(tmpdir(), "qv-bench-lame-"));
  try {
    const raw = path.join(dir, "mix.pcm");
    await writeFile(raw, pcm);
    const args = ["-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian", "-m", "s", "-b", "192", "--cbr", "-q", "3", "--nores", "-t", "--noreplaygain", "--silent", raw, path.join(dir, "mix.mp3")];
    const times = [];
    for (let r = 0; r < RUNS; r++) {
      const t0 = performance.now();
      if (spawnSync("lame", args).status !== 0) return null;
      times.push(performance.now() - t0);
    }
    return stats(times).median;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

function mixTable(where, times, floor) {
  const median = stats(times).median;
  const tail = floor === null ? "floor not measured (lame is not installed)" : `floor (Debian's lame on the same PCM, same settings: 192 kbit/s CBR, stereo, -q 3, --nores, no tag, no ReplayGain) ${floor.toFixed(0)} ms, ratio ${(median / floor).toFixed(2)}x`;
  console.log(`table: VoiceLab mix and encode of a 60 s voice-over with music to MP3 (${where}): ${median.toFixed(0)} ms, ${tail}`);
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
    const resume = page.getByRole("button", { name: "Continue Last Session" });
    await resume.waitFor({ timeout: 20000 });
    // The click's own checks (visible, stable, enabled) are not the editor's time.
    await resume.click({ trial: true });
    // Nor is the wait's own helper script, which the first wait puts into the page (some 50-80 ms of
    // the page's thread, compiled while the editor loads).
    await page.waitForFunction(() => true, null, { polling: "raf" });
    const trace = await startTrace(page);
    const t0 = performance.now();
    await resume.click();
    // Checked every frame: the locator's polling backs off to 500 ms steps, coarser than the figure.
    await page.waitForFunction((n) => document.querySelector(`[data-testid=timeline][data-buffers="${n}"]`) !== null, LINES, { polling: "raf", timeout: 120000 });
    const interactive = performance.now() - t0;
    await trace.stop();
    console.log(`editor of ${LINES} lines: interactive with every line file decoded after ${ms(interactive)}`);
    // Floor: the same files decoded back to back by the page's decoder, nothing drawn.
    const floor = await page.evaluate(async (encoded) => {
      const context = new AudioContext();
      const files = encoded.map((b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
      const t = performance.now();
      for (const bytes of files) await context.decodeAudioData(bytes.slice().buffer);
      const took = performance.now() - t;
      await context.close();
      return took;
    }, await Promise.all(files.map(async (f) => (await readFile(f)).toString("base64"))));
    console.log(
      `table: VoiceLab editor of ${LINES} lines, interactive with every line file decoded: ${interactive.toFixed(0)} ms, ` +
        `floor (the same ${LINES} files decoded back to back in the page) ${floor.toFixed(0)} ms, ratio ${(interactive / floor).toFixed(2)}x`,
    );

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

// VOICELAB_BENCH=editor or =mix runs one part; by default both run.
const part = process.env.VOICELAB_BENCH ?? "all";
if (part === "all" || part === "mix") await benchMix();
if (part === "all" || part === "editor") await benchEditor();
