// Shared set-up of the VoiceLab and Vault tests and benchmarks: real MP3 files made by Debian's lame
// (the encoder the program itself uses), and a page opened on a dock entry.
import { spawnSync } from "node:child_process";

/** MP3 bytes of `seconds` of a tone (44.1 kHz stereo, 192 kbit/s). */
export async function toneMp3(seconds, frequency = 220) {
  const n = Math.round(seconds * 44100);
  const pcm = Buffer.alloc(n * 4);
  for (let i = 0; i < n; i++) {
    const v = Math.trunc(0.25 * Math.sin((2 * Math.PI * frequency * i) / 44100) * 32767);
    pcm.writeInt16LE(v, 4 * i);
    pcm.writeInt16LE(v, 4 * i + 2);
  }
  const args = ["-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian", "-m", "s", "-b", "192", "--cbr", "-t", "--silent", "-", "-"];
  const lame = spawnSync("lame", args, { input: pcm, maxBuffer: 1 << 28 });
  if (lame.status !== 0) throw new Error(`lame failed: ${lame.error?.message ?? lame.stderr.toString()}`);
  return lame.stdout;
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
