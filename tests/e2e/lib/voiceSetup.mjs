// Shared set-up of the VoiceLab and Vault tests and benchmarks: real MP3 files made by the page's
// own encoder (web/src/voicelab/mix.ts, bundled for Node), and a page opened on a dock entry.
import { mkdtemp, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../web");
let encoder = null;

async function loadEncoder() {
  if (encoder) return encoder;
  const esbuild = createRequire(path.join(webDir, "package.json"))("esbuild");
  const result = await esbuild.build({
    stdin: { contents: `export { encodeMp3 } from "./src/voicelab/mix";`, resolveDir: webDir, loader: "ts", sourcefile: "e2e-encoder.ts" },
    bundle: true,
    format: "esm",
    platform: "node",
    target: "es2022",
    write: false,
    logLevel: "silent",
  });
  const file = path.join(await mkdtemp(path.join(tmpdir(), "qv-encoder-")), "encoder.mjs");
  await writeFile(file, result.outputFiles[0].text);
  encoder = (await import(file)).encodeMp3;
  return encoder;
}

/** MP3 bytes of `seconds` of a tone (44.1 kHz stereo, 192 kbit/s). */
export async function toneMp3(seconds, frequency = 220) {
  const encodeMp3 = await loadEncoder();
  const n = Math.round(seconds * 44100);
  const samples = new Float32Array(n);
  for (let i = 0; i < n; i++) samples[i] = 0.25 * Math.sin((2 * Math.PI * frequency * i) / 44100);
  return Buffer.from(encodeMp3(samples, samples));
}

/** A new 1280 x 800 page of the app on the dock's page `label` ("VoiceLab", "Vault"). */
export async function openDockPage(browser, app, label) {
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(app.url);
  const dock = page.getByRole("navigation", { name: "Main" });
  await dock.waitFor({ timeout: 20000 });
  await dock.getByRole("button", { name: label }).click();
  return page;
}

/** The page's own errors; the signed-in set-up's storage script fails harmlessly on about:blank. */
export const pageErrors = (browser) =>
  browser.pageErrors.filter((e) => !/Failed to read the 'localStorage' property.*Access is denied/.test(e));
