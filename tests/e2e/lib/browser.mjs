// Debian's chromium driven by playwright-core, one fresh profile per launch.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

export const CHROMIUM = process.env.QUORVANTIS_CHROMIUM ?? "/usr/bin/chromium";

export async function launchBrowser() {
  const profile = await mkdtemp(path.join(tmpdir(), "qv-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const pageErrors = [];
  context.on("weberror", (webError) => pageErrors.push(String(webError.error())));
  return {
    context,
    pageErrors,
    newPage() {
      return context.newPage();
    },
    async close() {
      await context.close().catch(() => {});
      await rm(profile, { recursive: true, force: true });
    },
  };
}
