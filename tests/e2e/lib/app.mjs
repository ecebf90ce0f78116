// Starts the real binary in serve mode with private folders and stops it afterwards.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const SERVING_LINE = /^Serving Quorvantis at (http:\/\/127\.0\.0\.1:(\d+)\/)#token=([0-9a-f]+)$/;

export function binaryPath() {
  return process.env.QUORVANTIS_BIN
    ? path.resolve(process.env.QUORVANTIS_BIN)
    : path.resolve(here, "../../../build/quorvantis");
}

/**
 * Start `quorvantis --serve --port 0`.
 * options.env: extra environment (e.g. QUORVANTIS_AUTH_URL of a fake service).
 * options.dataHome: reuse an XDG_DATA_HOME (to restart against the same database).
 * options.stateHome: reuse an XDG_STATE_HOME (the secret key file lives there).
 * options.port: listen on this port instead of any free one (a restart on the same port keeps the
 *   page's origin, and with it the browser's local storage).
 * Resolves with { url, origin, port, token, dirs, env, stderr(), stop() }; `env` is the program's
 * environment (a second start of the program uses it to reach this instance).
 */
export async function startApp(options = {}) {
  const bin = binaryPath();
  if (!existsSync(bin)) {
    throw new Error(`quorvantis binary not found at ${bin}: build it first (make build) or set QUORVANTIS_BIN`);
  }
  const root = await mkdtemp(path.join(tmpdir(), "qv-e2e-"));
  const dirs = {
    root,
    data: options.dataHome ?? path.join(root, "data"),
    state: options.stateHome ?? path.join(root, "state"),
    runtime: path.join(root, "runtime"),
    exports: path.join(root, "exports"),
  };
  for (const dir of [dirs.data, dirs.state, dirs.exports]) await mkdir(dir, { recursive: true });
  await mkdir(dirs.runtime, { recursive: true, mode: 0o700 });

  const env = {
    ...process.env,
    HOME: root,
    XDG_DATA_HOME: dirs.data,
    XDG_STATE_HOME: dirs.state,
    XDG_RUNTIME_DIR: dirs.runtime,
    QUORVANTIS_EXPORTS_DIR: dirs.exports,
    QUORVANTIS_AUDIO_OUT: "null",
    // Never the user's real keyring: the secret key lives in a file under XDG_STATE_HOME.
    QUORVANTIS_SECRET_BACKEND: "file",
    ...options.env,
  };
  const child = spawn(bin, ["--serve", "--port", String(options.port ?? 0), ...(options.args ?? [])], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });

  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));

  const cleanup = async () => {
    await rm(root, { recursive: true, force: true });
  };

  let found;
  try {
    found = await new Promise((resolve, reject) => {
      const timeoutMs = Number(process.env.QUORVANTIS_E2E_START_TIMEOUT_MS ?? 30000);
      const timer = setTimeout(() => reject(new Error(`no serving line within ${timeoutMs} ms`)), timeoutMs);
      const lines = createInterface({ input: child.stdout });
      lines.once("line", (line) => {
        clearTimeout(timer);
        const match = SERVING_LINE.exec(line.trim());
        if (!match) {
          reject(new Error(`unexpected first stdout line: ${JSON.stringify(line)}`));
          return;
        }
        resolve({
          url: `${match[1]}#token=${match[3]}`,
          origin: match[1].replace(/\/$/, ""),
          port: Number(match[2]),
          token: match[3],
        });
      });
      child.once("error", (err) => {
        clearTimeout(timer);
        reject(err);
      });
      exited.then(({ code, signal }) => {
        clearTimeout(timer);
        reject(new Error(`quorvantis exited before serving (code ${code}, signal ${signal})`));
      });
    });
  } catch (err) {
    child.kill("SIGKILL");
    await exited;
    await cleanup();
    throw new Error(`${err.message}\n--- stderr ---\n${stderr}`);
  }

  let stopped = false;
  return {
    ...found,
    dirs,
    env,
    process: child,
    stderr: () => stderr,
    /** SIGTERM, wait (escalating to SIGKILL after a grace period), remove the folders. */
    async stop({ keepData = false } = {}) {
      if (stopped) return exited;
      stopped = true;
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      const grace = setTimeout(() => child.kill("SIGKILL"), 10000);
      const result = await exited;
      clearTimeout(grace);
      if (!keepData) await cleanup();
      return result;
    },
  };
}

/** POST /ipc/<cmd> the way the page does; answers { status, body }. */
export async function ipc(app, cmd, args = {}, { token = app.token, headers = {} } = {}) {
  const response = await fetch(`${app.origin}/ipc/${encodeURIComponent(cmd)}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json", ...headers },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  let body = text;
  try {
    body = JSON.parse(text);
  } catch {
    // keep the raw text
  }
  return { status: response.status, body };
}
