import { getDb, type SqlValue } from "./db";
import type { ActivityRow } from "./rows";

/** Empty, zero and absent optional values are stored as NULL. */
function orNull(value: SqlValue | undefined): SqlValue {
  return value ? value : null;
}

export async function logActivity(
  activityType: string,
  description: string,
  categoryId?: number | null,
  channelName?: string | null,
  scriptCount?: number | null,
  referenceId?: string | number | null,
  referenceType?: string | null,
): Promise<void> {
  const db = await getDb();
  await db.execute(
    `INSERT INTO activity_log (activity_type, description, category_id, channel_name, script_count, reference_id, reference_type)
     VALUES (?, ?, ?, ?, ?, ?, ?)`,
    [
      activityType,
      description,
      orNull(categoryId),
      orNull(channelName),
      orNull(scriptCount),
      orNull(referenceId),
      orNull(referenceType),
    ],
  );
}

export async function getRecentActivity(limit = 20): Promise<ActivityRow[]> {
  const db = await getDb();
  return db.select<ActivityRow>(
    `SELECT id, activity_type, description, category_id, channel_name, script_count, reference_id, reference_type, created_at
     FROM activity_log ORDER BY created_at DESC, id DESC LIMIT ?`,
    [limit],
  );
}

export async function deleteActivityEntry(id: number): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM activity_log WHERE id = ?", [id]);
}

export async function clearAllActivity(): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM activity_log");
}
