import { getDb, live, placeholders, selectCount, selectFirst } from "./db";
import type { ChannelRow, JsonProfileContextRow } from "./rows";

export const DEFAULT_PROFILE_MODEL = "claude-sonnet-4-6";

/** The channel's style profile, archived channels included; null when missing or unset. */
export async function getChannelJsonProfile(channelId: string): Promise<string | null> {
  const db = await getDb();
  const row = await selectFirst<{ json_profile: string | null }>(db, "SELECT json_profile FROM channels WHERE id = ?", [
    channelId,
  ]);
  return row?.json_profile ?? null;
}

export async function saveChannelJsonProfile(channelId: string, profile: string): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE channels SET json_profile = ? WHERE id = ?", [profile, channelId]);
}

export async function deleteChannelJsonProfile(channelId: string): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE channels SET json_profile = NULL WHERE id = ?", [channelId]);
  await db.execute("DELETE FROM json_profile_context WHERE channel_id = ?", [channelId]);
}

/** Replaces the channel's profile material: delete, then insert (a failed insert leaves none). */
export async function saveJsonProfileContext(
  channelId: string,
  script1: string,
  script2: string,
  script3: string,
  prompt: string,
  profile: string,
  model: string = DEFAULT_PROFILE_MODEL,
): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM json_profile_context WHERE channel_id = ?", [channelId]);
  await db.execute(
    `INSERT INTO json_profile_context (channel_id, script1_text, script2_text, script3_text, prompt_used, model_used, json_response)
     VALUES (?, ?, ?, ?, ?, ?, ?)`,
    [channelId, script1, script2, script3, prompt, model, profile],
  );
}

export async function getJsonProfileContext(channelId: string): Promise<JsonProfileContextRow | null> {
  const db = await getDb();
  return selectFirst<JsonProfileContextRow>(
    db,
    "SELECT * FROM json_profile_context WHERE channel_id = ? ORDER BY created_at DESC, id DESC LIMIT 1",
    [channelId],
  );
}

const PROFILED_CHANNELS = `FROM channels ch JOIN channel_categories cc ON cc.channel_id = ch.id
  WHERE cc.category_id = ? AND ${live("ch")} AND ch.json_profile IS NOT NULL`;

export async function getChannelsWithProfiles(categoryId: number): Promise<ChannelRow[]> {
  const db = await getDb();
  return db.select<ChannelRow>(`SELECT ch.* ${PROFILED_CHANNELS} ORDER BY ch.name`, [categoryId]);
}

export async function getProfileCountForCategory(categoryId: number): Promise<number> {
  const db = await getDb();
  return selectCount(db, `SELECT COUNT(*) AS count ${PROFILED_CHANNELS}`, [categoryId]);
}

/** `getProfileCountForCategory` of the given categories in one statement; categories without profiles are left out. */
export async function getProfileCountsOf(categoryIds: number[] | "live"): Promise<Record<number, number>> {
  const every = categoryIds === "live";
  if (!every && categoryIds.length === 0) return {};
  const db = await getDb();
  const among = every ? `(SELECT c.id FROM categories c WHERE ${live("c")})` : `(${placeholders(categoryIds.length)})`;
  const rows = await db.select<{ category_id: number; count: number }>(
    `SELECT cc.category_id, COUNT(*) AS count FROM channels ch JOIN channel_categories cc ON cc.channel_id = ch.id
     WHERE cc.category_id IN ${among} AND ${live("ch")} AND ch.json_profile IS NOT NULL
     GROUP BY cc.category_id`,
    every ? [] : categoryIds,
  );
  const counts: Record<number, number> = {};
  for (const row of rows) if (Number(row.count) > 0) counts[row.category_id] = Number(row.count);
  return counts;
}
