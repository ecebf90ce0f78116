import { getDb, parseSqliteUtc, selectFirst, toSqliteUtc } from "./db";

const HOUR_MS = 60 * 60 * 1000;

/** The cached answer, or null when there is none or it does not parse. */
export async function getCachedMyChannelAnalytics<T = unknown>(channelId: string, cacheKey: string): Promise<T | null> {
  const db = await getDb();
  const row = await selectFirst<{ analytics_json: string }>(
    db,
    "SELECT * FROM my_channels_analytics_cache WHERE channel_id = ? AND cache_key = ?",
    [channelId, cacheKey],
  );
  if (!row) return null;
  try {
    return JSON.parse(row.analytics_json) as T;
  } catch {
    return null;
  }
}

/** A cached row: its value (null when the JSON does not parse) and when it was written (ms). */
export interface CachedAnalytics {
  value: unknown;
  cachedAt: number;
}

/** Several keys of one channel in one read, in the order asked; null for a key without a row. */
export async function getCachedMyChannelAnalyticsEntries(channelId: string, cacheKeys: string[]): Promise<(CachedAnalytics | null)[]> {
  return (await getCachedAnalyticsOfChannels([{ channelId, cacheKeys }]))[0];
}

/** The keys of several channels in one read: per request, its rows in the order asked (null without a row). */
export async function getCachedAnalyticsOfChannels(
  requests: { channelId: string; cacheKeys: string[] }[],
): Promise<(CachedAnalytics | null)[][]> {
  const pairs = requests.flatMap(({ channelId, cacheKeys }) => cacheKeys.map((key) => [channelId, key] as const));
  if (pairs.length === 0) return requests.map(() => []);
  const db = await getDb();
  const rows = await db.select<{ channel_id: string; cache_key: string; analytics_json: string; cached_at: string }>(
    `SELECT channel_id, cache_key, analytics_json, cached_at FROM my_channels_analytics_cache
     WHERE (channel_id, cache_key) IN (VALUES ${pairs.map(() => "(?, ?)").join(", ")})`,
    pairs.flat(),
  );
  const byKey = new Map(rows.map((r) => [`${r.channel_id}\u0000${r.cache_key}`, r]));
  return requests.map(({ channelId, cacheKeys }) =>
    cacheKeys.map((key) => {
      const row = byKey.get(`${channelId}\u0000${key}`);
      if (!row) return null;
      let value: unknown = null;
      try {
        value = JSON.parse(row.analytics_json);
      } catch {
        value = null;
      }
      return { value, cachedAt: parseSqliteUtc(row.cached_at) };
    }),
  );
}

export async function isCacheStale(channelId: string, cacheKey: string, hours = 24): Promise<boolean> {
  const db = await getDb();
  const row = await selectFirst<{ cached_at: string }>(
    db,
    "SELECT cached_at FROM my_channels_analytics_cache WHERE channel_id = ? AND cache_key = ?",
    [channelId, cacheKey],
  );
  if (!row) return true;
  return Date.now() - parseSqliteUtc(row.cached_at) > hours * HOUR_MS;
}

export function cacheMyChannelAnalytics(channelId: string, cacheKey: string, value: unknown): Promise<void> {
  return cacheMyChannelAnalyticsEntries(channelId, [[cacheKey, value]]);
}

/** Writes several keys of one channel in one statement. */
export async function cacheMyChannelAnalyticsEntries(channelId: string, entries: [cacheKey: string, value: unknown][]): Promise<void> {
  if (entries.length === 0) return;
  const db = await getDb();
  await db.execute(
    `INSERT INTO my_channels_analytics_cache (channel_id, cache_key, analytics_json, cached_at)
     VALUES ${entries.map(() => "(?, ?, ?, CURRENT_TIMESTAMP)").join(", ")}
     ON CONFLICT(channel_id, cache_key) DO UPDATE SET
       analytics_json = excluded.analytics_json,
       cached_at = CURRENT_TIMESTAMP`,
    entries.flatMap(([key, value]) => [channelId, key, JSON.stringify(value)]),
  );
}

/** Drops rows older than seven days, compared in the column's own text form. */
export async function cleanupOldAnalyticsCache(): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM my_channels_analytics_cache WHERE cached_at < ?", [
    toSqliteUtc(Date.now() - 7 * 24 * HOUR_MS),
  ]);
}

export async function clearAllAnalyticsCache(): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM my_channels_analytics_cache");
  console.log("[Cache] Cleared ALL analytics cache");
}
