import { getDb } from "./db";
import { clearAllScriptData } from "./scriptJobs";
import { ensureVoiceLabSessionTable } from "./selfMigrations";

/** Emptied in this order; the vault, settings, tasks and caches of other stores are kept. */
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

/** Deletes all local research data, one statement per table, stopping at the first failure. */
export async function resetAppData(): Promise<void> {
  const db = await getDb();
  for (const table of RESET_TABLES) {
    // The VoiceLab table exists only once a session was read or saved; a reset must not fail on it.
    if (table === "voicelab_session") await ensureVoiceLabSessionTable(db);
    await db.execute(`DELETE FROM ${table}`);
  }
  console.log("[resetAppData] App data reset complete. Vault and settings preserved.");
}

declare global {
  interface Window {
    clearAllScriptData?: typeof clearAllScriptData;
    resetAppData?: typeof resetAppData;
  }
}

/**
 * Puts the two wipe operations on the window for a developer's console. Development builds only:
 * in a release build any script running in the page could otherwise empty the library unasked.
 */
export function publishResetGlobals(dev: boolean = import.meta.env.DEV): void {
  if (!dev) return;
  window.clearAllScriptData = clearAllScriptData;
  window.resetAppData = resetAppData;
}
