import { getDb, insertedId, live, selectCount, selectFirst } from "./db";
import type { CategoryRow, CategorySummary } from "./rows";

export async function getCategories(): Promise<CategorySummary[]> {
  const db = await getDb();
  return db.select<CategorySummary>(`SELECT id, name, color FROM categories WHERE ${live()} ORDER BY name`);
}

export async function getArchivedCategories(): Promise<CategorySummary[]> {
  const db = await getDb();
  return db.select<CategorySummary>("SELECT id, name, color FROM categories WHERE archived = 1 ORDER BY name");
}

/** Fails on the unique name, archived categories included. */
export async function createCategory(name: string, color?: string | null): Promise<CategorySummary> {
  const db = await getDb();
  const result = await db.execute("INSERT INTO categories (name, color, archived) VALUES (?, ?, 0)", [
    name,
    color ?? null,
  ]);
  return { id: insertedId(result), name, color: color ?? null };
}

export async function updateCategoryColor(id: number, color: string): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE categories SET color = ? WHERE id = ?", [color, id]);
}

export async function renameCategory(id: number, name: string): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE categories SET name = ? WHERE id = ?", [name, id]);
}

/**
 * Removes the category's links, then deletes only the channels that no other category holds, then
 * the category (its chats, rules and ideas go by the declared cascade). A channel filed elsewhere
 * too stays. Every step is idempotent, so a failed run completes when repeated.
 */
export async function deleteCategory(id: number): Promise<void> {
  const db = await getDb();
  const links = await db.select<{ channel_id: string }>(
    "SELECT channel_id FROM channel_categories WHERE category_id = ?",
    [id],
  );
  await db.execute("DELETE FROM channel_categories WHERE category_id = ?", [id]);
  for (const { channel_id } of links) {
    await db.execute(
      "DELETE FROM channels WHERE id = ? AND NOT EXISTS (SELECT 1 FROM channel_categories WHERE channel_id = ?)",
      [channel_id, channel_id],
    );
  }
  await db.execute("DELETE FROM categories WHERE id = ?", [id]);
}

export async function getCategoryCount(): Promise<number> {
  const db = await getDb();
  return selectCount(db, `SELECT COUNT(*) AS count FROM categories WHERE ${live()}`);
}

export async function getChannelFirstCategory(channelId: string): Promise<CategoryRow | null> {
  const db = await getDb();
  return selectFirst<CategoryRow>(
    db,
    `SELECT c.* FROM categories c JOIN channel_categories cc ON cc.category_id = c.id
     WHERE cc.channel_id = ? AND ${live("c")} LIMIT 1`,
    [channelId],
  );
}

// Asked per category and job (a few lookups each) rather than per script: the scan of every live
// script with its job and category was the heaviest part of the read.
export async function getCategoriesWithScripts(): Promise<CategorySummary[]> {
  const db = await getDb();
  return db.select<CategorySummary>(
    `SELECT c.id, c.name, c.color FROM categories c
     WHERE ${live("c")} AND EXISTS (SELECT 1 FROM script_jobs j WHERE j.category_id = c.id AND ${live("j")}
       AND EXISTS (SELECT 1 FROM scripts s WHERE s.job_id = j.id AND ${live("s")}))
     ORDER BY c.name`,
  );
}

export async function getCategoriesWithVaultEntries(): Promise<CategorySummary[]> {
  const db = await getDb();
  return db.select<CategorySummary>(
    `SELECT DISTINCT c.id, c.name, c.color FROM categories c
     JOIN vault_entries v ON v.category_id = c.id
     WHERE ${live("c")} AND ${live("v")}
     ORDER BY c.name`,
  );
}
