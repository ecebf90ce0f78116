import { getDb } from "./db";
import { isProtectedSetting, protectSecret, unprotectEach } from "./secrets";

interface SettingRow {
  key: string;
  value: string;
}

/** The rows as plain text, in row order; a protected value that cannot be opened is left out and its key named. */
async function readRows(rows: SettingRow[]): Promise<{ values: Record<string, string>; unreadable: string[] }> {
  const sealed = rows.filter((row) => isProtectedSetting(row.key));
  const opened = await unprotectEach(sealed.map((row) => row.value));
  const plain = new Map(sealed.map((row, i) => [row, opened[i]]));
  const values: Record<string, string> = {};
  const unreadable: string[] = [];
  for (const row of rows) {
    const value = plain.has(row) ? plain.get(row)! : row.value;
    if (value === null) unreadable.push(row.key);
    else values[row.key] = value;
  }
  return { values, unreadable };
}

/** The stored value as plain text; null when none is stored or a stored secret cannot be opened. */
export async function getSetting(key: string): Promise<string | null> {
  const db = await getDb();
  const rows = await db.select<{ value: string }>("SELECT value FROM settings WHERE key = ?", [key]);
  const { values } = await readRows(rows.map((row) => ({ key, value: row.value })));
  return values[key] ?? null;
}

export async function setSetting(key: string, value: string): Promise<void> {
  const stored = isProtectedSetting(key) ? await protectSecret(value) : value;
  const db = await getDb();
  await db.execute(
    "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    [key, stored],
  );
}

/** Every setting as plain text; a stored secret that cannot be opened is absent, the others still read. */
export async function getAllSettings(): Promise<Record<string, string>> {
  const db = await getDb();
  const rows = await db.select<SettingRow>("SELECT key, value FROM settings");
  return (await readRows(rows)).values;
}

export interface GoogleOAuthClientState {
  clientId: string;
  /** Whether a client secret is stored and can be opened here; its text is not kept for this. */
  secretSaved: boolean;
  /** A client secret is stored but cannot be opened here (a reset keyring, a database from another computer). */
  secretUnreadable: boolean;
}

/** The user's own Google OAuth client as Settings shows it. */
export async function getGoogleOAuthClientState(): Promise<GoogleOAuthClientState> {
  const db = await getDb();
  const rows = await db.select<SettingRow>(
    "SELECT key, value FROM settings WHERE key IN ('google_client_id', 'google_client_secret')",
  );
  const { values, unreadable } = await readRows(rows);
  return {
    clientId: values.google_client_id ?? "",
    secretSaved: (values.google_client_secret ?? "") !== "",
    secretUnreadable: unreadable.includes("google_client_secret"),
  };
}

/** Stores the client id, and the secret (protected) unless it is empty: an empty one keeps the stored secret. */
export async function saveGoogleOAuthClient(clientId: string, clientSecret: string): Promise<void> {
  await setSetting("google_client_id", clientId);
  if (clientSecret) await setSetting("google_client_secret", clientSecret);
}

export function getYouTubeRefreshToken(): Promise<string | null> {
  return getSetting("youtube_refresh_token");
}

/**
 * Whether a YouTube account is connected: one of the user's own channels holds an OAuth refresh
 * token (that is where the connect flow keeps it), or the older settings key does.
 */
export async function isYouTubeConnected(): Promise<boolean> {
  const db = await getDb();
  const rows = await db.select<{ n: number }>(
    "SELECT COUNT(*) AS n FROM my_channels WHERE is_oauth = 1 AND refresh_token IS NOT NULL AND refresh_token != ''",
  );
  if (Number(rows[0]?.n ?? 0) > 0) return true;
  return !!(await getYouTubeRefreshToken());
}

/** Disconnects YouTube: clears the channels' OAuth tokens and the settings key. */
export async function clearYouTubeAuth(): Promise<void> {
  const db = await getDb();
  await db.execute(
    "UPDATE my_channels SET refresh_token = NULL, access_token = NULL, token_expires_at = NULL WHERE is_oauth = 1",
  );
  await db.execute("DELETE FROM settings WHERE key = 'youtube_refresh_token'");
}

export async function getVoiceLabEverUsed(): Promise<boolean> {
  return (await getSetting("voicelab_ever_used")) === "true";
}

export function setVoiceLabEverUsed(): Promise<void> {
  return setSetting("voicelab_ever_used", "true");
}
