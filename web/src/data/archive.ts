import { getChannelCategoryIds } from "./channels";
import { getDb, selectCount, type SqlDatabase } from "./db";

/**
 * Archiving and restoring are updates of `archived` only. The steps run one by one without a
 * transaction; each is idempotent, so repeating a failed operation completes it.
 */

type Flag = 0 | 1;

/** The channel, its scrape jobs and their scripts, in this order. */
async function setChannelTree(db: SqlDatabase, channelId: string, flag: Flag): Promise<void> {
  await db.execute("UPDATE channels SET archived = ? WHERE id = ?", [flag, channelId]);
  await db.execute("UPDATE script_jobs SET archived = ? WHERE channel_id = ?", [flag, channelId]);
  await db.execute("UPDATE scripts SET archived = ? WHERE job_id IN (SELECT id FROM script_jobs WHERE channel_id = ?)", [
    flag,
    channelId,
  ]);
}

function setCategoryVaultEntries(db: SqlDatabase, categoryId: number, flag: Flag) {
  return db.execute("UPDATE vault_entries SET archived = ? WHERE category_id = ?", [flag, categoryId]);
}

function setCategory(db: SqlDatabase, categoryId: number, flag: Flag) {
  return db.execute("UPDATE categories SET archived = ? WHERE id = ?", [flag, categoryId]);
}

async function linkedChannelIds(db: SqlDatabase, categoryId: number): Promise<string[]> {
  const rows = await db.select<{ channel_id: string }>(
    "SELECT channel_id FROM channel_categories WHERE category_id = ?",
    [categoryId],
  );
  return rows.map((row) => row.channel_id);
}

/** Vault entries belong to categories, so every category the channel is in has its entries archived. */
export async function archiveChannel(channelId: string): Promise<void> {
  const db = await getDb();
  await setChannelTree(db, channelId, 1);
  const categoryIds = await getChannelCategoryIds(channelId);
  for (const categoryId of categoryIds) await setCategoryVaultEntries(db, categoryId, 1);
  for (const categoryId of categoryIds) await archiveCategoryIfEmpty(categoryId);
}

/** Restores the channel and every category it is filed under, with their vault entries. */
export async function unarchiveChannel(channelId: string): Promise<void> {
  const db = await getDb();
  await setChannelTree(db, channelId, 0);
  const categoryIds = await getChannelCategoryIds(channelId);
  for (const categoryId of categoryIds) await setCategory(db, categoryId, 0);
  for (const categoryId of categoryIds) await setCategoryVaultEntries(db, categoryId, 0);
}

/** Archives the category when none of its channels has `archived` = 0 (NULL does not count as live here). */
export async function archiveCategoryIfEmpty(categoryId: number): Promise<boolean> {
  const db = await getDb();
  const liveChannels = await selectCount(
    db,
    `SELECT COUNT(*) AS count FROM channel_categories cc JOIN channels ch ON ch.id = cc.channel_id
     WHERE cc.category_id = ? AND ch.archived = 0`,
    [categoryId],
  );
  if (liveChannels > 0) return false;
  await setCategory(db, categoryId, 1);
  return true;
}

export async function archiveCategory(categoryId: number): Promise<void> {
  const db = await getDb();
  for (const channelId of await linkedChannelIds(db, categoryId)) await setChannelTree(db, channelId, 1);
  await setCategoryVaultEntries(db, categoryId, 1);
  await setCategory(db, categoryId, 1);
}

export async function unarchiveCategory(categoryId: number): Promise<void> {
  const db = await getDb();
  await setCategory(db, categoryId, 0);
  for (const channelId of await linkedChannelIds(db, categoryId)) await setChannelTree(db, channelId, 0);
  await setCategoryVaultEntries(db, categoryId, 0);
}

export async function archiveVaultEntry(id: number): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE vault_entries SET archived = 1 WHERE id = ?", [id]);
}

export async function unarchiveVaultEntry(id: number): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE vault_entries SET archived = 0 WHERE id = ?", [id]);
}
