import type { SqlDatabase } from "./db";

/**
 * Schema changes the web side makes by itself, outside the numbered migrations. Each ALTER is
 * attempted every time its operation runs; once the column exists it fails ("duplicate column")
 * and that failure is expected, so it is swallowed.
 */

const CREATE_VOICELAB_SESSION = `CREATE TABLE IF NOT EXISTS voicelab_session (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  session_id TEXT NOT NULL,
  lines_json TEXT NOT NULL,
  voice_volume INTEGER DEFAULT 100,
  music_file_path TEXT,
  music_volume_db REAL DEFAULT -20,
  music_start_time REAL DEFAULT 0,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
)`;

const VOICELAB_SESSION_LATER_COLUMNS = [
  "ALTER TABLE voicelab_session ADD COLUMN voice_volume INTEGER DEFAULT 100",
  "ALTER TABLE voicelab_session ADD COLUMN music_file_path TEXT",
  "ALTER TABLE voicelab_session ADD COLUMN music_volume_db REAL DEFAULT -20",
  "ALTER TABLE voicelab_session ADD COLUMN music_start_time REAL DEFAULT 0",
];

async function tryAlter(db: SqlDatabase, statement: string): Promise<void> {
  try {
    await db.execute(statement);
  } catch {
    // The column is already there.
  }
}

/** The table only (used before a write and by the reset). */
export async function ensureVoiceLabSessionTable(db: SqlDatabase): Promise<void> {
  await db.execute(CREATE_VOICELAB_SESSION);
}

/** The table and the columns that an earlier form of it lacked (used before a read). */
export async function migrateVoiceLabSession(db: SqlDatabase): Promise<void> {
  await ensureVoiceLabSessionTable(db);
  for (const statement of VOICELAB_SESSION_LATER_COLUMNS) await tryAlter(db, statement);
}

export function migrateTasks(db: SqlDatabase): Promise<void> {
  return tryAlter(db, "ALTER TABLE tasks ADD COLUMN position INTEGER");
}

export function migrateGeneratedIdeas(db: SqlDatabase): Promise<void> {
  return tryAlter(db, "ALTER TABLE generated_ideas ADD COLUMN rewritten INTEGER DEFAULT 0");
}

export async function migrateMyChannels(db: SqlDatabase): Promise<void> {
  await tryAlter(db, "ALTER TABLE my_channels ADD COLUMN channel_color TEXT");
  await tryAlter(db, "ALTER TABLE my_channels ADD COLUMN is_oauth INTEGER DEFAULT 1");
}
