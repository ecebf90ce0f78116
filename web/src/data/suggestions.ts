import { getDb } from "./db";

/** The ids of the chips shown last time, as stored (JSON text) or null. */
export async function getLastShownSuggestions(): Promise<string | null> {
  const db = await getDb();
  const rows = await db.select<{ value: string }>("SELECT value FROM settings WHERE key = 'last_shown_suggestions'");
  return rows[0]?.value ?? null;
}

export async function storeLastShownSuggestions(ids: string[]): Promise<void> {
  const db = await getDb();
  await db.execute(
    "INSERT INTO settings (key, value) VALUES ('last_shown_suggestions', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    [JSON.stringify(ids)],
  );
}

export async function recordSuggestionClick(suggestionId: string): Promise<void> {
  const db = await getDb();
  await db.execute("INSERT INTO suggestion_clicks (suggestion_id) VALUES (?)", [suggestionId]);
}
