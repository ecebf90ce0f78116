import { getDb, insertedId } from "./db";
import type { IdeaInput, LikedIdeaRow, SavedIdea } from "./rows";
import { migrateGeneratedIdeas } from "./selfMigrations";

export async function saveSingleIdea(categoryId: number, idea: IdeaInput, language = "en"): Promise<number> {
  const db = await getDb();
  const result = await db.execute(
    "INSERT INTO generated_ideas (category_id, title, hook, outline, style_tag, language) VALUES (?, ?, ?, ?, ?, ?)",
    [categoryId, idea.title, idea.hook, idea.outline, idea.style_tag, language],
  );
  return insertedId(result);
}

export async function deleteSingleIdea(id: number): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM generated_ideas WHERE id = ?", [id]);
}

type StoredIdea = Omit<SavedIdea, "rewritten" | "category_name"> & {
  rewritten: number | null;
  category_name: string | null;
};

/** Every saved idea, newest first; an idea whose category is gone shows under "Unknown". */
export async function getAllSavedIdeas(): Promise<SavedIdea[]> {
  const db = await getDb();
  await migrateGeneratedIdeas(db);
  const rows = await db.select<StoredIdea>(
    `SELECT g.*, c.name AS category_name FROM generated_ideas g
     LEFT JOIN categories c ON c.id = g.category_id
     ORDER BY g.created_at DESC, g.id DESC`,
  );
  return rows.map((row) => ({ ...row, category_name: row.category_name || "Unknown", rewritten: row.rewritten === 1 }));
}

export async function updateIdeaRewritten(id: number, rewritten: boolean): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE generated_ideas SET rewritten = ? WHERE id = ?", [rewritten ? 1 : 0, id]);
}

export async function likeIdea(userId: string, categoryId: number, idea: IdeaInput): Promise<number> {
  const db = await getDb();
  const result = await db.execute(
    "INSERT INTO liked_ideas (user_id, category_id, title, hook, outline, style_tag) VALUES (?, ?, ?, ?, ?, ?)",
    [userId, categoryId, idea.title, idea.hook, idea.outline, idea.style_tag],
  );
  return insertedId(result);
}

export async function getLikedIdeasByCategory(userId: string, categoryId: number): Promise<LikedIdeaRow[]> {
  const db = await getDb();
  return db.select<LikedIdeaRow>(
    "SELECT * FROM liked_ideas WHERE user_id = ? AND category_id = ? ORDER BY created_at DESC, id DESC",
    [userId, categoryId],
  );
}
