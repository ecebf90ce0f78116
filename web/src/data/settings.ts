import { getDb } from "./db";
import { isProtectedSetting, protectSecret, unprotectSecret } from "./secrets";

async function readable(key: string, stored: string): Promise<string> {
  return isProtectedSetting(key) ? unprotectSecret(stored) : stored;
}

export async function getSetting(key: string): Promise<string | null> {
  const db = await getDb();
  const rows = await db.select<{ value: string }>("SELECT value FROM settings WHERE key = ?", [key]);
  return rows.length > 0 ? readable(key, rows[0].value) : null;
}

export async function setSetting(key: string, value: string): Promise<void> {
  const stored = isProtectedSetting(key) ? await protectSecret(value) : value;
  const db = await getDb();
  await db.execute(
    "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    [key, stored],
  );
}

export async function getAllSettings(): Promise<Record<string, string>> {
  const db = await getDb();
  const rows = await db.select<{ key: string; value: string }>("SELECT key, value FROM settings");
  const all: Record<string, string> = {};
  for (const row of rows) all[row.key] = await readable(row.key, row.value);
  return all;
}

export interface GoogleOAuthClientState {
  clientId: string;
  /** Whether a client secret is stored; its text is never read for this. */
  secretSaved: boolean;
}

/** The user's own Google OAuth client as Settings shows it. */
export async function getGoogleOAuthClientState(): Promise<GoogleOAuthClientState> {
  const db = await getDb();
  const rows = await db.select<{ key: string; value: string }>(
    "SELECT key, value FROM settings WHERE key IN ('google_client_id', 'google_client_secret')",
  );
  const value = (key: string) => rows.find((r) => r.key === key)?.value ?? "";
  return { clientId: value("google_client_id"), secretSaved: value("google_client_secret") !== "" };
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
