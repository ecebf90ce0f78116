import { getDb } from "./settings";

/** Emptied in this order, one statement each; vault entries, settings and tasks are kept. */
export const RESET_TABLES = [
  "scripts",
  "script_jobs",
  "channel_categories",
  "channels",
  "my_channels",
  "my_channels_analytics_cache",
  "categories",
  "activity_log",
  "channel_videos_cache",
  "channel_avatars",
  "channel_stats_history",
  "rewrite_messages",
  "rewrite_rules",
  "generated_ideas",
  "liked_ideas",
  "json_profile_context",
  "chat_sessions",
  "chat_messages",
  "voicelab_session",
] as const;

export async function resetAppData(): Promise<void> {
  const db = await getDb();
  // voicelab_session is created lazily by the VoiceLab page; a database that never had it must
  // not make the reset fail after everything else was emptied.
  const existing = await db.select<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'voicelab_session'",
  );
  for (const table of RESET_TABLES) {
    if (table === "voicelab_session" && existing.length === 0) continue;
    // Table names come from the fixed list above, never from input.
    await db.execute(`DELETE FROM ${table}`);
  }
  console.log("[resetAppData] App data reset complete. Vault and settings preserved.");
}
