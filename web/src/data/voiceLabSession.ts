import { getDb, selectFirst } from "./db";
import { ensureVoiceLabSessionTable, migrateVoiceLabSession } from "./selfMigrations";

export interface VoiceLabSession<Line = unknown> {
  session_id: string;
  lines: Line[];
  voice_volume: number;
  music_file_path: string | null;
  music_volume_db: number;
  music_start_time: number;
  updated_at: string | null;
}

interface StoredSession {
  session_id: string;
  lines_json: string;
  voice_volume: number | null;
  music_file_path: string | null;
  music_volume_db: number | null;
  music_start_time: number | null;
  updated_at: string | null;
}

/** The one saved session (row 1), or null when there is none or its lines do not parse. */
export async function getVoiceLabSession<Line = unknown>(): Promise<VoiceLabSession<Line> | null> {
  const db = await getDb();
  await migrateVoiceLabSession(db);
  const row = await selectFirst<StoredSession>(db, "SELECT * FROM voicelab_session WHERE id = 1");
  if (!row) return null;
  let lines: Line[];
  try {
    lines = JSON.parse(row.lines_json) as Line[];
  } catch {
    return null;
  }
  return {
    session_id: row.session_id,
    lines,
    voice_volume: row.voice_volume ?? 100,
    music_file_path: row.music_file_path,
    music_volume_db: row.music_volume_db ?? -20,
    music_start_time: row.music_start_time ?? 0,
    updated_at: row.updated_at,
  };
}

export async function saveVoiceLabSession(
  sessionId: string,
  lines: unknown[],
  voiceVolume = 100,
  musicFilePath: string | null = null,
  musicVolumeDb = -20,
  musicStartTime = 0,
): Promise<void> {
  const db = await getDb();
  await ensureVoiceLabSessionTable(db);
  await db.execute(
    `INSERT INTO voicelab_session (id, session_id, lines_json, voice_volume, music_file_path, music_volume_db, music_start_time, updated_at)
     VALUES (1, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)
     ON CONFLICT(id) DO UPDATE SET
       session_id = excluded.session_id,
       lines_json = excluded.lines_json,
       voice_volume = excluded.voice_volume,
       music_file_path = excluded.music_file_path,
       music_volume_db = excluded.music_volume_db,
       music_start_time = excluded.music_start_time,
       updated_at = CURRENT_TIMESTAMP`,
    [sessionId, JSON.stringify(lines), voiceVolume, musicFilePath, musicVolumeDb, musicStartTime],
  );
}

export async function clearVoiceLabSession(): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM voicelab_session WHERE id = 1");
}
