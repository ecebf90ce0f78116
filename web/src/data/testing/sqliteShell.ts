import Database from "better-sqlite3";
import { installFakeShell } from "../../platform/testing/fakeShell";
import { resetDbForTests } from "../db";
import schema from "./schema.sql?raw";

type Handler = (args: Record<string, unknown>) => unknown;

export const SECRET_PREFIX = "qvsec:v1:";
/** A protected value this computer cannot open (sealed under a key it no longer has). */
export const UNOPENABLE_SECRET = `${SECRET_PREFIX}sealed-under-another-key!`;
const UNOPENABLE_TEXT = "Failed to read a protected secret: the value is damaged or was protected with another key";

/** The fake facility's opening: base64 after the prefix; anything else after it cannot be opened. */
function openSecret(value: unknown): string | null {
  const text = String(value);
  if (!text.startsWith(SECRET_PREFIX)) return text;
  const sealed = text.slice(SECRET_PREFIX.length);
  return /^[A-Za-z0-9+/]*={0,2}$/.test(sealed) ? Buffer.from(sealed, "base64").toString() : null;
}

/** A real in-memory SQLite database with the migrated schema, foreign keys on as the plugin has them. */
export function openTestDatabase(): Database.Database {
  const db = new Database(":memory:");
  db.pragma("foreign_keys = ON");
  db.exec(schema);
  return db;
}

// The plugin takes JSON values; SQLite has no boolean.
function bindable(values: unknown): unknown[] {
  return ((values as unknown[] | undefined) ?? []).map((v) => (typeof v === "boolean" ? (v ? 1 : 0) : v));
}

/** A `get_bulk_transcripts` handler under which every video asked for has a one-word transcript. */
export const transcriptOfEveryVideo: Handler = ({ videoIds }) => ({
  successful: (videoIds as string[]).map((id) => ({ video_id: id, title: id, text: "t", word_count: 1, segments: [] })),
  failed: [],
});

/**
 * Installs a window-transport shell whose SQL plugin runs on `db`, whose secret facility
 * protects reversibly, and whose other commands answer from `handlers`. `statements` records
 * every SQL text in the order run; `failOn` makes a chosen statement fail.
 */
export function installSqlShell(db: Database.Database, handlers: Record<string, Handler> = {}) {
  resetDbForTests();
  const statements: string[] = [];
  let failing: { pattern: RegExp; left: number } | null = null;
  let held: { pattern: RegExp; gate: Promise<void> } | null = null;
  const run = <T>(query: string, body: () => T): T => {
    statements.push(query.replace(/\s+/g, " ").trim());
    if (failing && failing.pattern.test(query) && --failing.left === 0) {
      failing = null;
      throw new Error("database is locked");
    }
    return body();
  };
  const shell = installFakeShell({
    "plugin:sql|load": ({ db: path }) => path,
    "plugin:sql|select": async ({ query, values }) => {
      if (held?.pattern.test(query as string)) await held.gate;
      return run(query as string, () => db.prepare(query as string).all(...bindable(values)));
    },
    "plugin:sql|execute": async ({ query, values }) => {
      if (held?.pattern.test(query as string)) await held.gate;
      return run(query as string, () => {
        const result = db.prepare(query as string).run(...bindable(values));
        return { rowsAffected: result.changes, lastInsertId: Number(result.lastInsertRowid) };
      });
    },
    "plugin:secret|protect": ({ value }) => SECRET_PREFIX + Buffer.from(String(value)).toString("base64"),
    "plugin:secret|unprotect": ({ value }) => {
      const plain = openSecret(value);
      if (plain === null) throw UNOPENABLE_TEXT;
      return plain;
    },
    "plugin:secret|unprotect_each": ({ values }) => (values as unknown[]).map(openSecret),
    ...handlers,
  });
  return {
    ...shell,
    statements,
    /** The `nth` statement from now on that matches `pattern` fails as a locked database. */
    failOn(pattern: RegExp, nth = 1) {
      failing = { pattern, left: nth };
    },
    /** Statements (reads and writes) matching `pattern` wait from now on until the returned release is called. */
    holdOn(pattern: RegExp): () => void {
      let release = () => {};
      const gate = new Promise<void>((resolve) => (release = resolve));
      held = { pattern, gate };
      return () => {
        held = null;
        release();
      };
    },
    uninstall() {
      shell.uninstall();
      resetDbForTests();
    },
  };
}
