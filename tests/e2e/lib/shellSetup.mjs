// Shared set-up of the application-shell tests: the fake account service (which also plays the
// product web site's update manifest), a recording stand-in for xdg-open, a second start of the
// program, and the page states the tests wait for.
import { spawn } from "node:child_process";
import { chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, afterEach, before, beforeEach } from "node:test";
import { binaryPath, startApp } from "./app.mjs";
import { launchBrowser } from "./browser.mjs";
import { fakePath, sqlExecute, startFake } from "./researchSetup.mjs";

export const ACCOUNT_KEY = "e2e-project-key";
export const SIGN_IN_TEXT = "Sign in to your Quorvantis account";
/** A manifest that offers nothing newer than the running version: the start-up gate opens at once. */
export const NO_UPDATE_MANIFEST = { version: "1.0.0", notes: "", pub_date: "2026-01-01T00:00:00Z", platforms: {} };

/**
 * Starts fake-account (extra command-line `args`). It also serves the update manifest at
 * /updater.json (no update by default), so its origin stands for the product web site as well.
 * `env` points the program at it.
 */
export async function startAccountService(args = []) {
  const fake = await startFake("fake-account", ["--key", ACCOUNT_KEY, ...args]);
  const control = async (route, body) => {
    const response = await fetch(`${fake.origin}/__control/${route}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`fake-account /__control/${route}: ${response.status} ${await response.text()}`);
  };
  const updateManifest = (manifest, extra = {}) =>
    control("script", { method: "GET", path: "/updater.json", body: JSON.stringify(manifest), times: -1, ...extra });
  await updateManifest(NO_UPDATE_MANIFEST);
  return {
    ...fake,
    control,
    updateManifest,
    env: {
      QUORVANTIS_AUTH_URL: fake.origin,
      QUORVANTIS_AUTH_KEY: ACCOUNT_KEY,
      QUORVANTIS_UPDATE_URL: `${fake.origin}/updater.json`,
    },
    /** A session of the account, straight from the service (for pages that start signed in). */
    async passwordSession(email, password) {
      const response = await fetch(`${fake.origin}/auth/v1/token?grant_type=password`, {
        method: "POST",
        headers: { apikey: ACCOUNT_KEY, "Content-Type": "application/json" },
        body: JSON.stringify({ email, password }),
      });
      if (!response.ok) throw new Error(`password sign-in: ${response.status} ${await response.text()}`);
      return response.json();
    },
    /**
     * The sign-in callback link the product web site hands on after a Google sign-in: the fake's
     * authorize address answers with the session in the redirect's fragment.
     */
    async googleCallbackLink() {
      const authorize = `${fake.origin}/auth/v1/authorize?provider=google&redirect_to=${encodeURIComponent("https://site.invalid/auth/app-callback")}`;
      const response = await fetch(authorize, { redirect: "manual" });
      const location = response.headers.get("location") ?? "";
      const fragment = location.split("#")[1];
      if (!fragment) throw new Error(`authorize gave no session: ${response.status} ${location}`);
      return `quorvantis://auth/callback#${fragment}`;
    },
  };
}

/** Stores the user's name so that the page goes straight past the name prompt; null, or what is missing. */
export async function storeUserName(app, name = "Ada") {
  try {
    await sqlExecute(app, "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", [
      "user_name",
      name,
    ]);
    return null;
  } catch (err) {
    return `the SQL plugin is not in this build yet (${err.message})`;
  }
}

/**
 * An xdg-open stand-in that records each address it is given: `env` puts it first on PATH,
 * `opened()` lists the addresses so far.
 */
export async function recordingOpener() {
  const dir = await mkdtemp(path.join(tmpdir(), "qv-opener-"));
  const record = path.join(dir, "opened.txt");
  const script = path.join(dir, "xdg-open");
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  await chmod(script, 0o755);
  const opened = async () => (await readFile(record, "utf8").catch(() => "")).split("\n").filter(Boolean);
  return {
    env: { PATH: `${dir}:${process.env.PATH}` },
    opened,
    async waitForOpened(count = 1, timeoutMs = 10000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const list = await opened();
        if (list.length >= count) return list;
        if (Date.now() > deadline) throw new Error(`xdg-open was started ${list.length} times, expected ${count}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    },
    remove: () => rm(dir, { recursive: true, force: true }),
  };
}

/**
 * A second start of the program with `args`, in the running instance's environment and without a
 * display (so a start that does not hand its arguments over cannot open a window). Resolves with
 * { code, stderr }.
 */
export function secondStart(app, args, timeoutMs = 15000) {
  const env = { ...app.env, DISPLAY: "", WAYLAND_DISPLAY: "" };
  const child = spawn(binaryPath(), args, { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stderr });
    });
  });
}

/** Resolves with the first console line of the page that matches `pattern`. */
export function consoleLine(page, pattern, timeout = 15000) {
  return page.waitForEvent("console", { predicate: (msg) => pattern.test(msg.text()), timeout }).then((msg) => msg.text());
}

/** Stores a session where the account client looks for it before the page's own scripts run. */
export function startSignedIn(context, session) {
  return context.addInitScript((stored) => {
    if (!sessionStorage.getItem("qv-e2e-session-seeded")) {
      localStorage.setItem("quorvantis-auth-session", JSON.stringify(stored));
      sessionStorage.setItem("qv-e2e-session-seeded", "1");
    }
  }, session);
}

/** An origin on 127.0.0.1 where nothing listens (connections are refused at once). */
export async function closedOrigin() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}`;
}

/** Environment of a machine without network: account service and update server refuse connections. */
export async function offlineEnv() {
  const origin = await closedOrigin();
  return { QUORVANTIS_AUTH_URL: origin, QUORVANTIS_AUTH_KEY: "offline-key", QUORVANTIS_UPDATE_URL: `${origin}/updater.json` };
}

/** A stored session of a user the account service never has to confirm (expires in a day). */
export function offlineSession(email) {
  const now = Math.floor(Date.now() / 1000);
  return {
    access_token: `offline-access-${email}`,
    refresh_token: `offline-refresh-${email}`,
    token_type: "bearer",
    expires_in: 86400,
    expires_at: now + 86400,
    user: {
      id: "00000000-0000-4000-8000-00000000000a",
      aud: "authenticated",
      role: "authenticated",
      email,
      app_metadata: {},
      user_metadata: {},
      created_at: new Date().toISOString(),
    },
  };
}

/**
 * Hooks of a describe block: the fake account service (started with `accountArgs`), optionally
 * the recording xdg-open, the program with a stored user name (extra argv `appArgs`, which may be
 * a function of the account service), and a browser, fresh per test when `browserPerTest`.
 * The returned object is filled in by the time the tests run; `missing` names what the build lacks.
 */
export function withShellApp({ accountArgs = [], opener: wantOpener = false, appArgs = () => [], browserPerTest = false } = {}) {
  const ctx = { missing: null, account: null, opener: null, app: null, browser: null };
  before(async () => {
    if (!fakePath("fake-account")) {
      ctx.missing = "fake-account is not built";
      return;
    }
    ctx.account = await startAccountService(accountArgs);
    if (wantOpener) ctx.opener = await recordingOpener();
    ctx.app = await startApp({ env: { ...ctx.account.env, ...ctx.opener?.env }, args: await appArgs(ctx.account) });
    ctx.missing = await storeUserName(ctx.app);
    if (!browserPerTest) ctx.browser = await launchBrowser();
  });
  if (browserPerTest) {
    // A session stored by one test must not sign the next one in.
    beforeEach(async () => {
      ctx.browser = await launchBrowser();
    });
    afterEach(async () => {
      await ctx.browser?.close();
    });
  }
  after(async () => {
    if (!browserPerTest) await ctx.browser?.close();
    await ctx.app?.stop();
    await ctx.account?.stop();
    await ctx.opener?.remove();
  });
  return ctx;
}
