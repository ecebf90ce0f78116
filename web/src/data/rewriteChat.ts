import { getDb, insertedId, nowIso, selectFirst } from "./db";
import type { LastRewriteSession, RewriteMessageRow, RewriteRuleRow } from "./rows";

export async function getRewriteMessages(categoryId: number): Promise<RewriteMessageRow[]> {
  const db = await getDb();
  return db.select<RewriteMessageRow>(
    "SELECT * FROM rewrite_messages WHERE category_id = ? ORDER BY created_at ASC, id ASC",
    [categoryId],
  );
}

export async function saveRewriteMessage(
  categoryId: number,
  role: "user" | "assistant",
  content: string,
): Promise<RewriteMessageRow> {
  const db = await getDb();
  const result = await db.execute("INSERT INTO rewrite_messages (category_id, role, content) VALUES (?, ?, ?)", [
    categoryId,
    role,
    content,
  ]);
  return { id: insertedId(result), category_id: categoryId, role, content, created_at: nowIso() };
}

export async function clearRewriteMessages(categoryId: number): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM rewrite_messages WHERE category_id = ?", [categoryId]);
}

/** The category whose latest message is the newest overall (archived categories count). */
export async function getLastRewriteSession(): Promise<LastRewriteSession | null> {
  const db = await getDb();
  return selectFirst<LastRewriteSession>(
    db,
    `SELECT rm.category_id AS categoryId, c.name AS categoryName, COUNT(rm.id) AS messageCount,
            MAX(rm.created_at) AS lastMessageAt
     FROM rewrite_messages rm INNER JOIN categories c ON rm.category_id = c.id
     GROUP BY rm.category_id ORDER BY lastMessageAt DESC LIMIT 1`,
  );
}

export async function getRewriteRules(categoryId: number): Promise<RewriteRuleRow[]> {
  const db = await getDb();
  return db.select<RewriteRuleRow>(
    "SELECT * FROM rewrite_rules WHERE category_id = ? ORDER BY created_at ASC, id ASC",
    [categoryId],
  );
}

export async function saveRewriteRule(categoryId: number, ruleText: string): Promise<RewriteRuleRow> {
  const db = await getDb();
  const result = await db.execute("INSERT INTO rewrite_rules (category_id, rule_text) VALUES (?, ?)", [
    categoryId,
    ruleText,
  ]);
  return { id: insertedId(result), category_id: categoryId, rule_text: ruleText, created_at: nowIso() };
}

export async function deleteRewriteRule(ruleId: number): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM rewrite_rules WHERE id = ?", [ruleId]);
}
