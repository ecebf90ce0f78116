import { getDb, live, selectCount, selectFirst } from "./db";
import type { ChannelInput, ChannelRow } from "./rows";

/**
 * Inserts a live channel, or refreshes a stored one; a stored channel keeps its `archived`,
 * `json_profile`, `created_at`, and its handle when the new record has none.
 */
export async function saveChannel(channel: ChannelInput): Promise<void> {
  const db = await getDb();
  await db.execute(
    `INSERT INTO channels (id, name, profile_picture, subscriber_count, total_views, video_count, custom_url, archived)
     VALUES (?, ?, ?, ?, ?, ?, ?, 0)
     ON CONFLICT(id) DO UPDATE SET
       name = excluded.name,
       profile_picture = excluded.profile_picture,
       subscriber_count = excluded.subscriber_count,
       total_views = excluded.total_views,
       video_count = excluded.video_count,
       custom_url = COALESCE(excluded.custom_url, channels.custom_url)`,
    [
      channel.id,
      channel.name,
      channel.profile_picture ?? null,
      channel.subscriber_count ?? null,
      channel.total_views ?? null,
      channel.video_count ?? null,
      channel.custom_url ? channel.custom_url : null,
    ],
  );
}

export async function getSavedChannels(): Promise<ChannelRow[]> {
  const db = await getDb();
  return db.select<ChannelRow>(`SELECT * FROM channels WHERE ${live()} ORDER BY name`);
}

/** What a reference to a saved channel shows and is matched by (no stored profile). */
export type SavedChannelSummary = Pick<ChannelRow, "id" | "name" | "profile_picture" | "subscriber_count" | "total_views" | "custom_url">;

/** The live channels by id, read with the columns of `SavedChannelSummary` only. */
export async function getSavedChannelsMap(): Promise<Record<string, SavedChannelSummary>> {
  const db = await getDb();
  const rows = await db.select<SavedChannelSummary>(
    `SELECT id, name, profile_picture, subscriber_count, total_views, custom_url FROM channels WHERE ${live()}`,
  );
  const map: Record<string, SavedChannelSummary> = {};
  for (const row of rows) map[row.id] = row;
  return map;
}

export async function getChannelById(id: string): Promise<ChannelRow | null> {
  const db = await getDb();
  return selectFirst<ChannelRow>(db, `SELECT * FROM channels WHERE id = ? AND ${live()}`, [id]);
}

/** A handle with or without its "@", matched against the stored handle or, ignoring case, the name. */
export async function getChannelByHandle(handle: string): Promise<ChannelRow | null> {
  const withAt = handle.startsWith("@") ? handle : `@${handle}`;
  const bare = handle.startsWith("@") ? handle.slice(1) : handle;
  const db = await getDb();
  return selectFirst<ChannelRow>(
    db,
    `SELECT * FROM channels WHERE (custom_url = ? OR custom_url = ? OR LOWER(name) = LOWER(?)) AND ${live()} LIMIT 1`,
    [withAt, bare, bare],
  );
}

export async function getCategorisedChannels(): Promise<ChannelRow[]> {
  const db = await getDb();
  return db.select<ChannelRow>(
    `SELECT DISTINCT ch.* FROM channels ch JOIN channel_categories cc ON cc.channel_id = ch.id
     WHERE ${live("ch")} ORDER BY ch.name`,
  );
}

export async function getUncategorisedChannels(): Promise<ChannelRow[]> {
  const db = await getDb();
  return db.select<ChannelRow>(
    `SELECT * FROM channels ch
     WHERE ${live("ch")} AND NOT EXISTS (SELECT 1 FROM channel_categories cc WHERE cc.channel_id = ch.id)
     ORDER BY ch.name`,
  );
}

export async function getChannelsByCategory(categoryId: number): Promise<ChannelRow[]> {
  const db = await getDb();
  return db.select<ChannelRow>(
    `SELECT ch.* FROM channels ch JOIN channel_categories cc ON cc.channel_id = ch.id
     WHERE cc.category_id = ? AND ${live("ch")} ORDER BY ch.name`,
    [categoryId],
  );
}

/**
 * The lists of `getChannelsByCategory` for every category at once, in one statement: category id
 * -> its live channels by name. Links to archived categories are kept, so together the lists hold
 * the channels of `getCategorisedChannels`.
 */
export async function getChannelsOfAllCategories(): Promise<Record<number, ChannelRow[]>> {
  const db = await getDb();
  const rows = await db.select<ChannelRow & { link_category_id: number }>(
    `SELECT cc.category_id AS link_category_id, ch.* FROM channels ch JOIN channel_categories cc ON cc.channel_id = ch.id
     WHERE ${live("ch")} ORDER BY ch.name`,
  );
  const byCategory: Record<number, ChannelRow[]> = {};
  for (const { link_category_id, ...channel } of rows) (byCategory[link_category_id] ??= []).push(channel);
  return byCategory;
}

export async function getChannelCount(): Promise<number> {
  const db = await getDb();
  return selectCount(
    db,
    `SELECT COUNT(DISTINCT ch.id) AS count FROM channels ch JOIN channel_categories cc ON cc.channel_id = ch.id
     WHERE ${live("ch")}`,
  );
}

export async function getArchivedChannels(): Promise<ChannelRow[]> {
  const db = await getDb();
  return db.select<ChannelRow>("SELECT * FROM channels WHERE archived = 1 ORDER BY name");
}

/** Links first, then the row (its style-profile material goes by the declared cascade; scrape jobs stay). */
export async function deleteChannel(id: string): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM channel_categories WHERE channel_id = ?", [id]);
  await db.execute("DELETE FROM channels WHERE id = ?", [id]);
}

/** Deletes every channel, live or archived, without a category link; returns how many went. */
export async function deleteOrphanedChannels(): Promise<number> {
  const db = await getDb();
  const orphans = await db.select<{ id: string; name: string }>(
    `SELECT id, name FROM channels ch
     WHERE NOT EXISTS (SELECT 1 FROM channel_categories cc WHERE cc.channel_id = ch.id)`,
  );
  for (const orphan of orphans) {
    console.log(`[Cleanup] Deleting orphaned channel: ${orphan.name}`);
    await db.execute("DELETE FROM channels WHERE id = ?", [orphan.id]);
  }
  if (orphans.length > 0) console.log(`[Cleanup] Deleted ${orphans.length} orphaned channels`);
  return orphans.length;
}

export async function addChannelToCategory(channelId: string, categoryId: number): Promise<void> {
  const db = await getDb();
  await db.execute("INSERT OR IGNORE INTO channel_categories (channel_id, category_id) VALUES (?, ?)", [
    channelId,
    categoryId,
  ]);
}

export async function removeChannelFromCategory(channelId: string, categoryId: number): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM channel_categories WHERE channel_id = ? AND category_id = ?", [channelId, categoryId]);
}

/** Every category the channel is filed under, archived ones included. */
export async function getChannelCategoryIds(channelId: string): Promise<number[]> {
  const db = await getDb();
  const rows = await db.select<{ category_id: number }>(
    "SELECT category_id FROM channel_categories WHERE channel_id = ?",
    [channelId],
  );
  return rows.map((row) => row.category_id);
}

/** The same list as `getChannelCategoryIds`, under the name some hooks use. */
export const getChannelCategories = getChannelCategoryIds;
