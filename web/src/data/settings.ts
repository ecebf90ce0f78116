import { sql, type QueryResult, type SqlValue } from "../platform";

export const DB_PATH = "sqlite:quorvantis.db";

/** Handle of the shared database connection of the SQL plugin. */
export class SqlDatabase {
  constructor(readonly path: string) {}

  static async load(path: string): Promise<SqlDatabase> {
    return new SqlDatabase(await sql.load(path));
  }

  execute(query: string, values: SqlValue[] = []): Promise<QueryResult> {
    return sql.execute(this.path, query, values);
  }

  select<Row = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<Row[]> {
    return sql.select<Row>(this.path, query, values);
  }
}

let slot: SqlDatabase | null = null;

/** The shared connection; a failed load leaves the slot empty so the next call tries again. */
export async function getDb(): Promise<SqlDatabase> {
  if (!slot) slot = await SqlDatabase.load(DB_PATH);
  return slot;
}

export async function getSetting(key: string): Promise<string | null> {
  const db = await getDb();
  const rows = await db.select<{ value: string }>("SELECT value FROM settings WHERE key = ?", [key]);
  return rows.length > 0 ? rows[0].value : null;
}

export async function setSetting(key: string, value: string): Promise<void> {
  const db = await getDb();
  await db.execute(
    "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    [key, value],
  );
}

export async function getAllSettings(): Promise<Record<string, string>> {
  const db = await getDb();
  const rows = await db.select<{ key: string; value: string }>("SELECT key, value FROM settings");
  const all: Record<string, string> = {};
  for (const row of rows) all[row.key] = row.value;
  return all;
}

export function getYouTubeRefreshToken(): Promise<string | null> {
  return getSetting("youtube_refresh_token");
}

export async function clearYouTubeAuth(): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM settings WHERE key = 'youtube_refresh_token'");
}
