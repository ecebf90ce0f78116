import { getDb, live } from "./db";
import { downloadImageAsBase64, fetchChannelAvatarBase64, fetchChannelAvatarsBase64 } from "./commands";
import type { ChannelSearchResult, ChannelStatsRow } from "./commandTypes";

/** Channel statistics history and the avatar cache (pictures kept as data URLs in `channel_avatars`). */

const isDataUrl = (v: unknown): v is string => typeof v === "string" && v.startsWith("data:");

export async function getAllChannelStats(): Promise<Record<string, ChannelStatsRow[]>> {
  const db = await getDb();
  const rows = await db.select<ChannelStatsRow>(
    "SELECT channel_id, date, total_views, subscriber_count, video_count, views_delta, subs_delta FROM channel_stats_history ORDER BY date ASC",
  );
  const map: Record<string, ChannelStatsRow[]> = {};
  for (const row of rows) (map[row.channel_id] ??= []).push(row);
  return map;
}

/** Ids of the channels with at least one statistics snapshot. */
export async function getChannelIdsWithStats(): Promise<Set<string>> {
  const db = await getDb();
  const rows = await db.select<{ channel_id: string }>("SELECT DISTINCT channel_id FROM channel_stats_history");
  return new Set(rows.map((row) => row.channel_id));
}

/** One day of a channel's views as the own-channel dashboards chart it. */
export interface DailyViews {
  date: string;
  views: number;
  views_delta: number;
  subscriber_count: number | null;
  subscriber_delta: number;
}

/** Each statistics row, in the given order, as a daily-views record; no filtering, no sorting. */
export function snapshotsToDailyViews(rows: ChannelStatsRow[]): DailyViews[] {
  return rows.map((row) => ({
    date: row.date,
    views: row.total_views,
    views_delta: row.views_delta,
    subscriber_count: row.subscriber_count,
    subscriber_delta: row.subs_delta,
  }));
}

type AvatarRow = { channel_id: string; avatar_url: string };

function dataUrlsById(rows: AvatarRow[]): Record<string, string> {
  const map: Record<string, string> = {};
  for (const row of rows) if (isDataUrl(row.avatar_url)) map[row.channel_id] = row.avatar_url;
  return map;
}

export async function getCachedAvatars(ids: string[]): Promise<Record<string, string>> {
  if (ids.length === 0) return {};
  const db = await getDb();
  const rows = await db.select<AvatarRow>(
    `SELECT channel_id, avatar_url FROM channel_avatars WHERE channel_id IN (${ids.map(() => "?").join(", ")})`,
    ids,
  );
  return dataUrlsById(rows);
}

/** The cached pictures of every live channel filed under a category (the ids of `getCategorisedChannels`). */
export async function getCategorisedChannelAvatars(): Promise<Record<string, string>> {
  const db = await getDb();
  const rows = await db.select<AvatarRow>(
    `SELECT channel_id, avatar_url FROM channel_avatars WHERE channel_id IN
       (SELECT cc.channel_id FROM channel_categories cc JOIN channels ch ON ch.id = cc.channel_id WHERE ${live("ch")})`,
  );
  return dataUrlsById(rows);
}

type AvatarStored = (channelId: string, dataUrl: string) => void;
const storedListeners = new Set<AvatarStored>();

/**
 * Calls `listener` with each picture stored in the cache from now on (an avatar's own fetch, the
 * backfill, a search's results), so a page holding what the cache held can keep up; returns the unsubscribe.
 */
export function onAvatarCached(listener: AvatarStored): () => void {
  storedListeners.add(listener);
  return () => void storedListeners.delete(listener);
}

async function cacheAvatar(channelId: string, value: string): Promise<void> {
  if (!isDataUrl(value)) return;
  const db = await getDb();
  await db.execute(
    `INSERT INTO channel_avatars (channel_id, avatar_url, cached_at) VALUES (?, ?, CURRENT_TIMESTAMP)
     ON CONFLICT(channel_id) DO UPDATE SET avatar_url = excluded.avatar_url, cached_at = CURRENT_TIMESTAMP`,
    [channelId, value],
  );
  for (const listener of storedListeners) listener(channelId, value);
}

type Lookup = { resolve: (avatar: string | null) => void; reject: (err: unknown) => void };

/**
 * One channel's lookup through `answerAll`: the lookups asked for in one turn (a list of avatar
 * widgets mounting or fetching together) share one `answerAll` of their ids.
 */
function sharedPerTurn(answerAll: (ids: string[]) => Promise<Record<string, string>>): (channelId: string) => Promise<string | null> {
  let waiting: Map<string, Lookup[]> | null = null;
  const lookUpWaiting = () => {
    const batch = waiting ?? new Map<string, Lookup[]>();
    waiting = null;
    answerAll([...batch.keys()]).then(
      (found) => {
        for (const [id, lookups] of batch) for (const l of lookups) l.resolve(found[id] ?? null);
      },
      (err: unknown) => {
        for (const lookups of batch.values()) for (const l of lookups) l.reject(err);
      },
    );
  };
  return (channelId) =>
    new Promise((resolve, reject) => {
      if (!waiting) {
        waiting = new Map();
        queueMicrotask(lookUpWaiting);
      }
      const lookups = waiting.get(channelId);
      if (lookups) lookups.push({ resolve, reject });
      else waiting.set(channelId, [{ resolve, reject }]);
    });
}

export const getCachedAvatar = sharedPerTurn(getCachedAvatars);

// at most this many channels in one call of the many-channels command
const FETCH_BATCH = 50;

/** The backend's answers for the channels that have one; a lone channel keeps the one-channel command. */
async function fetchChannelAvatars(ids: string[]): Promise<Record<string, string>> {
  if (ids.length === 1) return { [ids[0]]: await fetchChannelAvatarBase64(ids[0]) };
  const chunks: string[][] = [];
  for (let i = 0; i < ids.length; i += FETCH_BATCH) chunks.push(ids.slice(i, i + FETCH_BATCH));
  return Object.assign({}, ...(await Promise.all(chunks.map(fetchChannelAvatarsBase64))));
}

const fetchChannelAvatar = sharedPerTurn(fetchChannelAvatars);

const inFlight = new Set<string>();

/** The cached or freshly fetched picture as a data URL, or null; never rejects. */
export async function fetchAndCacheAvatar(channelId: string): Promise<string | null> {
  try {
    const cached = await getCachedAvatar(channelId);
    if (cached) return cached;
    return await fetchAndCacheMissingAvatar(channelId);
  } catch {
    return null;
  }
}

/**
 * The freshly fetched picture of a channel the caller knows the cache has none of (its map of the
 * cache follows what is stored, see `onAvatarCached`), stored and returned as a data URL, or null:
 * `fetchAndCacheAvatar` without its lookup of the cache first. Never rejects.
 */
export async function fetchAndCacheMissingAvatar(channelId: string): Promise<string | null> {
  try {
    if (inFlight.has(channelId)) {
      await new Promise((resolve) => setTimeout(resolve, 500));
      return await getCachedAvatar(channelId);
    }
    inFlight.add(channelId);
    try {
      const answer = await fetchChannelAvatar(channelId);
      if (!isDataUrl(answer)) return null;
      await cacheAvatar(channelId, answer);
      return answer;
    } finally {
      inFlight.delete(channelId);
    }
  } catch {
    return null;
  }
}

/**
 * Fetches and caches the picture of every live channel without one, one channel at a time;
 * `beforeEach` (awaited before each channel) lets the caller pace the pass, e.g. to idle moments.
 */
export async function backfillMissingAvatars(beforeEach?: () => Promise<void>): Promise<number> {
  const db = await getDb();
  const rows = await db.select<{ id: string }>(
    `SELECT ch.id FROM channels ch LEFT JOIN channel_avatars a ON a.channel_id = ch.id
     WHERE ch.archived = 0 AND (a.avatar_url IS NULL OR a.avatar_url NOT LIKE 'data:%')`,
  );
  let count = 0;
  for (const { id } of rows) {
    await beforeEach?.();
    if (await fetchAndCacheAvatar(id)) count++;
  }
  return count;
}

/** Stores the pictures of search results, three downloads at a time; failures are skipped. */
export async function cacheSearchResultAvatars(results: Pick<ChannelSearchResult, "id" | "thumbnail">[]): Promise<void> {
  const todo: Pick<ChannelSearchResult, "id" | "thumbnail">[] = [];
  for (const r of results) if (r.id && r.thumbnail && !(await getCachedAvatar(r.id))) todo.push(r);
  for (let i = 0; i < todo.length; i += 3) {
    await Promise.all(
      todo.slice(i, i + 3).map(async (r) => {
        try {
          const answer = await downloadImageAsBase64(r.thumbnail);
          if (answer) await cacheAvatar(r.id, answer);
        } catch {
          // a picture that cannot be fetched leaves the avatar's fallback
        }
      }),
    );
  }
}
