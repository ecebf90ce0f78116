// Shared set-up of the Research and Channel page tests: a signed-in page (a stored session, no
// account service needed), SQL through the real plugin, and small builders of seeded data.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { ipc, startApp } from "./app.mjs";
import { launchBrowser } from "./browser.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const DB = "sqlite:quorvantis.db";
export const SESSION_TOKEN = "e2e-access-token";

const OFFLINE = {
  QUORVANTIS_UPDATE_URL: "http://127.0.0.1:9/updater.json",
  QUORVANTIS_AUTH_URL: "http://127.0.0.1:9",
  QUORVANTIS_AUTH_KEY: "test-publishable-key",
};

function storedSession() {
  const now = Math.floor(Date.now() / 1000);
  return {
    access_token: SESSION_TOKEN,
    refresh_token: "e2e-refresh-token",
    token_type: "bearer",
    expires_in: 3600 * 24,
    expires_at: now + 3600 * 24,
    user: {
      id: "00000000-0000-4000-8000-000000000001",
      aud: "authenticated",
      role: "authenticated",
      email: "ada@example.com",
      app_metadata: {},
      user_metadata: {},
      created_at: new Date().toISOString(),
    },
  };
}

export async function sqlExecute(app, query, values = []) {
  const answer = await ipc(app, "plugin:sql|execute", { db: DB, query, values });
  if (answer.status !== 200) throw new Error(`plugin:sql|execute ${answer.status}: ${JSON.stringify(answer.body)}`);
  return answer.body;
}

export async function sqlSelect(app, query, values = []) {
  const answer = await ipc(app, "plugin:sql|select", { db: DB, query, values });
  if (answer.status !== 200) throw new Error(`plugin:sql|select ${answer.status}: ${JSON.stringify(answer.body)}`);
  return answer.body;
}

/** Stores the Google OAuth client the Google fake knows (its secret protected, as the settings keep it). */
export async function storeGoogleClient(app) {
  const secret = await ipc(app, "plugin:secret|protect", { value: "test-client-secret" });
  for (const [key, value] of [
    ["google_client_id", "test-client-id.apps.googleusercontent.com"],
    ["google_client_secret", secret.body],
  ]) {
    await sqlExecute(app, "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", [key, value]);
  }
}

/**
 * Starts the program (extra environment in `env`) with a user name stored, and a browser whose
 * pages start signed in. `missing` names what this build lacks for that, or is null.
 */
export async function startSignedIn(env = {}) {
  const app = await startApp({ env: { ...OFFLINE, ...env } });
  let missing = null;
  try {
    await sqlExecute(app, "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", [
      "user_name",
      "Ada",
    ]);
  } catch (err) {
    missing = `the SQL plugin is not in this build yet (${err.message})`;
  }
  const browser = await launchBrowser();
  await browser.context.addInitScript((session) => {
    // Documents without storage of their own (the about:blank of a download) are passed over.
    try {
      localStorage.setItem("quorvantis-auth-session", JSON.stringify(session));
    } catch {}
  }, storedSession());
  return { app, browser, missing };
}

/** Seeds categories (name, colour) and channels filed under them: { categories: [{name, color, channels: [row]}] }. */
export async function seedCatalogue(app, categories) {
  const ids = [];
  for (const category of categories) {
    const created = await sqlExecute(app, "INSERT INTO categories (name, color, archived) VALUES (?, ?, 0)", [category.name, category.color ?? null]);
    ids.push(created.lastInsertId);
    for (const ch of category.channels ?? []) {
      await sqlExecute(
        app,
        `INSERT INTO channels (id, name, profile_picture, subscriber_count, total_views, video_count, custom_url, archived)
         VALUES (?, ?, ?, ?, ?, ?, ?, 0) ON CONFLICT(id) DO NOTHING`,
        [ch.id, ch.name, ch.profile_picture ?? null, ch.subscriber_count ?? null, ch.total_views ?? null, ch.video_count ?? null, ch.custom_url ?? null],
      );
      await sqlExecute(app, "INSERT OR IGNORE INTO channel_categories (channel_id, category_id) VALUES (?, ?)", [ch.id, created.lastInsertId]);
    }
  }
  return ids;
}

/** A ViewStats history of n days ending yesterday, daily views from `views(i)`. */
export function viewHistory(n, views, subscribers = () => 10) {
  const end = Date.UTC(new Date().getUTCFullYear(), new Date().getUTCMonth(), new Date().getUTCDate() - 1);
  let total = 1_000_000;
  return Array.from({ length: n }, (_, i) => {
    const delta = Math.round(views(i));
    total += delta;
    return {
      date: new Date(end - (n - 1 - i) * 86400000).toISOString().slice(0, 10),
      subscriberCount: 10_000 + i * 10,
      subscriberCountDelta: subscribers(i),
      viewCount: total,
      viewCountDelta: delta,
      videoCount: 100,
      videoCountDelta: 0,
      isToday: false,
    };
  });
}

/** build/fakes/<name>, or null when this build has none. */
export function fakePath(name) {
  const dir = process.env.QUORVANTIS_BUILD_DIR ?? path.resolve(here, "../../../build");
  const file = path.join(dir, "fakes", name);
  return existsSync(file) ? file : null;
}

/** Starts a loopback fake of build/fakes; resolves with { origin, script(reply), requests(), stop() }. */
export async function startFake(name, args = []) {
  const file = fakePath(name);
  if (!file) throw new Error(`${name} is not built`);
  const child = spawn(file, ["--port", "0", ...args], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${name} did not start: ${stderr}`)), 10000);
    createInterface({ input: child.stdout }).once("line", (line) => {
      clearTimeout(timer);
      const match = /Listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(line);
      if (match) resolve(match[1]);
      else reject(new Error(`${name}: unexpected first line ${JSON.stringify(line)}`));
    });
    child.once("exit", (code) => reject(new Error(`${name} exited (${code}): ${stderr}`)));
  });
  const control = async (route, body) => {
    const response = await fetch(`${origin}/__control/${route}`, {
      method: body === undefined ? "GET" : "POST",
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return response.headers.get("content-type")?.includes("json") ? response.json() : response.text();
  };
  return {
    origin,
    script: (reply) => control("script", { times: -1, content_type: "application/json", ...reply }),
    requests: () => control("requests"),
    reset: () => control("reset", {}),
    async stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
    },
  };
}

/** True when this build's registry has the command (a call naming it is not refused as unknown). */
export async function hasCommand(app, command) {
  const answer = await ipc(app, command, {});
  return !(answer.status === 400 && typeof answer.body === "string" && answer.body.startsWith(`Command ${command} not found`));
}
