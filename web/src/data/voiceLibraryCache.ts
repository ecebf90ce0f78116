import type { SharedVoice } from "./commandTypes";
import { getDb, parseSqliteUtc, selectFirst } from "./db";

const STALE_AFTER_MS = 7 * 24 * 60 * 60 * 1000;

const OPTIONAL_COLUMNS = [
  "public_owner_id",
  "gender",
  "age",
  "language",
  "accent",
  "description",
  "use_case",
  "category",
  "preview_url",
] as const;

type StoredVoice = Record<(typeof OPTIONAL_COLUMNS)[number], string | null> & { voice_id: string; name: string };

/** Every cached shared voice by name; empty optional columns are left out of the record. */
export async function getVoiceLibraryCache(): Promise<Partial<SharedVoice>[]> {
  const db = await getDb();
  const rows = await db.select<StoredVoice>("SELECT * FROM voice_library_cache ORDER BY name");
  return rows.map((row) => {
    const voice: Partial<SharedVoice> = { voice_id: row.voice_id, name: row.name };
    for (const column of OPTIONAL_COLUMNS) if (row[column]) voice[column] = row[column];
    return voice;
  });
}

export async function isVoiceLibraryCacheStale(): Promise<boolean> {
  const db = await getDb();
  const row = await selectFirst<{ cached_at: string }>(db, "SELECT cached_at FROM voice_library_cache LIMIT 1");
  if (!row) return true;
  return Date.now() - parseSqliteUtc(row.cached_at) > STALE_AFTER_MS;
}

/**
 * Replaces the whole cache, one statement per voice. When an insert fails the table is emptied
 * again before the failure is passed on, so a partial cache never counts as fresh.
 */
export async function saveVoiceLibraryCache(voices: Partial<SharedVoice>[]): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM voice_library_cache");
  try {
    for (const voice of voices) {
      await db.execute(
        `INSERT INTO voice_library_cache (voice_id, public_owner_id, name, gender, age, language, accent, description, use_case, category, preview_url, cached_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)`,
        [
          voice.voice_id ?? null,
          voice.public_owner_id || null,
          voice.name ?? null,
          ...OPTIONAL_COLUMNS.slice(1).map((column) => voice[column] || null),
        ],
      );
    }
  } catch (err) {
    await db.execute("DELETE FROM voice_library_cache").catch(() => undefined);
    throw err;
  }
}
