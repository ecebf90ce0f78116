import { getDb, insertedId, nowIso } from "./db";
import type { TaskInput, TaskRow } from "./rows";
import { migrateTasks } from "./selfMigrations";

/** A moment as the database writes its UTC times: "YYYY-MM-DD HH:MM:SS". */
function utcColumnText(moment: Date): string {
  return moment.toISOString().slice(0, 19).replace("T", " ");
}

/**
 * The page's current local day as UTC bounds in the column's form, [start, end). "Today" is the
 * page's calendar day, which may differ from the native process's zone when the page runs elsewhere.
 */
export function localDayBounds(now: Date = new Date()): { start: string; end: string } {
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const end = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return { start: utcColumnText(start), end: utcColumnText(end) };
}

const POSITION_ORDER = "CASE WHEN position IS NULL THEN 1 ELSE 0 END, position ASC";

/** Pending tasks that are ongoing, or one-time tasks created today. */
export async function getTasks(): Promise<TaskRow[]> {
  const db = await getDb();
  await migrateTasks(db);
  const today = localDayBounds();
  return db.select<TaskRow>(
    `SELECT * FROM tasks
     WHERE status = 'pending' AND (type = 'ongoing' OR (created_at >= ? AND created_at < ?))
     ORDER BY ${POSITION_ORDER}, created_at DESC, id DESC`,
    [today.start, today.end],
  );
}

export async function getCompletedTasks(): Promise<TaskRow[]> {
  const db = await getDb();
  await migrateTasks(db);
  return db.select<TaskRow>(
    `SELECT * FROM tasks
     WHERE status = 'completed'
     AND completed_at >= datetime('now', '-24 hours')
     ORDER BY ${POSITION_ORDER}, completed_at DESC`,
  );
}

export async function createTask(task: TaskInput): Promise<TaskRow> {
  const db = await getDb();
  const description = task.description ?? null;
  const result = await db.execute("INSERT INTO tasks (title, description, type) VALUES (?, ?, ?)", [
    task.title,
    description,
    task.type,
  ]);
  return {
    id: insertedId(result),
    title: task.title,
    description,
    type: task.type,
    status: "pending",
    position: null,
    created_at: nowIso(),
    completed_at: null,
  };
}

/** One after the other; the first failure rejects and leaves the tasks already created. */
export async function createTasks(tasks: TaskInput[]): Promise<TaskRow[]> {
  const created: TaskRow[] = [];
  for (const task of tasks) created.push(await createTask(task));
  return created;
}

export async function completeTask(id: number): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE tasks SET status = 'completed', completed_at = CURRENT_TIMESTAMP, position = ? WHERE id = ?", [
    null,
    id,
  ]);
}

export async function uncompleteTask(id: number): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE tasks SET status = 'pending', completed_at = NULL, position = ? WHERE id = ?", [null, id]);
}

export async function deleteTask(id: number): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM tasks WHERE id = ?", [id]);
}

/** Rows per statement: two bound values each, well under SQLite's limit on bound values. */
const POSITION_ROWS_PER_STATEMENT = 5000;

/**
 * Stores every card's place in one statement (its own transaction): a drag on a board of hundreds of
 * cards is one write instead of one round trip and one commit per card.
 */
export async function updateTaskPositions(positions: { id: number; position: number }[]): Promise<void> {
  const db = await getDb();
  for (let start = 0; start < positions.length; start += POSITION_ROWS_PER_STATEMENT) {
    const rows = positions.slice(start, start + POSITION_ROWS_PER_STATEMENT);
    await db.execute(
      `UPDATE tasks SET position = p.position
       FROM (SELECT column1 AS id, column2 AS position FROM (VALUES ${rows.map(() => "(?, ?)").join(", ")})) AS p
       WHERE tasks.id = p.id`,
      rows.flatMap(({ id, position }) => [id, position]),
    );
  }
}

/** One-time tasks of earlier days, then tasks completed more than 24 hours ago. */
export async function cleanupExpiredTasks(): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM tasks WHERE type = 'today' AND created_at < ?", [localDayBounds().start]);
  await db.execute("DELETE FROM tasks WHERE status = 'completed' AND completed_at < datetime('now', '-24 hours')");
}
