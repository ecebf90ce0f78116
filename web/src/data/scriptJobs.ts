import { getDb, insertedId, live, nowIso, placeholders, selectCount, type SqlDatabase } from "./db";
import type {
  CategoryScriptStats,
  ChannelRow,
  SavedScriptJob,
  ScriptItem,
  ScriptJobRow,
  ScriptWithChannel,
  ScriptWithJob,
} from "./rows";

/** The category a channel's scrapes are filed under: one of its links (no ordering), or null. */
async function channelCategory(db: SqlDatabase, channelId: string): Promise<number | null> {
  const rows = await db.select<{ category_id: number }>(
    "SELECT category_id FROM channel_categories WHERE channel_id = ? LIMIT 1",
    [channelId],
  );
  return rows.length > 0 ? rows[0].category_id : null;
}

function insertScrapeActivity(
  db: SqlDatabase,
  description: string,
  categoryId: number | null,
  channelName: string,
  scriptCount: number,
) {
  return db.execute(
    "INSERT INTO activity_log (activity_type, description, category_id, channel_name, script_count) VALUES (?, ?, ?, ?, ?)",
    ["scrape", description, categoryId, channelName, scriptCount],
  );
}

/**
 * Files one scrape batch: the job, then its scripts one by one (status "scraped"), then the
 * activity row unless `skipActivity`. Not atomic: a failed script insert leaves the job with the
 * scripts inserted so far and no activity row.
 */
export async function saveScriptJob(
  channelId: string,
  channelName: string,
  items: ScriptItem[],
  skipActivity = false,
): Promise<SavedScriptJob> {
  const db = await getDb();
  const categoryId = await channelCategory(db, channelId);
  const job = await db.execute("INSERT INTO script_jobs (channel_id, channel_name, category_id) VALUES (?, ?, ?)", [
    channelId,
    channelName,
    categoryId,
  ]);
  const jobId = insertedId(job);
  for (const item of items) {
    await db.execute(
      "INSERT INTO scripts (job_id, video_id, title, text, word_count, status) VALUES (?, ?, ?, ?, ?, ?)",
      [jobId, item.video_id, item.title, item.text, item.word_count, "scraped"],
    );
  }
  if (!skipActivity) {
    await insertScrapeActivity(db, `Scraped ${items.length} scripts from ${channelName}`, categoryId, channelName, items.length);
  }
  return {
    id: jobId,
    channel_id: channelId,
    channel_name: channelName,
    category_id: categoryId,
    created_at: nowIso(),
    script_count: items.length,
  };
}

export async function logScrapeActivity(
  channelId: string,
  channelName: string,
  successful: number,
  failed: number,
): Promise<void> {
  const db = await getDb();
  const categoryId = await channelCategory(db, channelId);
  const suffix = failed > 0 ? ` (${failed} no transcript)` : "";
  await insertScrapeActivity(db, `Scraped ${successful} scripts from ${channelName}${suffix}`, categoryId, channelName, successful);
}

export async function getScriptJobs(): Promise<ScriptJobRow[]> {
  const db = await getDb();
  return db.select<ScriptJobRow>(
    `SELECT j.*, COUNT(s.id) AS script_count FROM script_jobs j
     LEFT JOIN scripts s ON s.job_id = j.id AND ${live("s")}
     WHERE ${live("j")}
     GROUP BY j.id ORDER BY j.created_at DESC, j.id DESC`,
  );
}

export async function getArchivedScriptJobs(): Promise<ScriptJobRow[]> {
  const db = await getDb();
  return db.select<ScriptJobRow>(
    `SELECT j.*, COUNT(s.id) AS script_count FROM script_jobs j
     LEFT JOIN scripts s ON s.job_id = j.id
     WHERE j.archived = 1
     GROUP BY j.id ORDER BY j.created_at DESC, j.id DESC`,
  );
}

/** Live scripts of every job of the channel; the job's own archive flag is not looked at. */
export async function getScriptsByChannel(channelId: string): Promise<ScriptWithChannel[]> {
  const db = await getDb();
  return db.select<ScriptWithChannel>(
    `SELECT s.*, j.channel_name, j.channel_id, j.created_at AS scraped_at FROM scripts s
     JOIN script_jobs j ON j.id = s.job_id
     WHERE j.channel_id = ? AND ${live("s")}
     ORDER BY j.created_at DESC, j.id DESC, s.id ASC`,
    [channelId],
  );
}

export async function getScriptsByCategory(categoryId: number): Promise<ScriptWithJob[]> {
  const db = await getDb();
  return db.select<ScriptWithJob>(
    `SELECT s.*, j.channel_name, j.created_at AS scraped_at FROM scripts s
     JOIN script_jobs j ON j.id = s.job_id
     WHERE j.category_id = ? AND ${live("s")} AND ${live("j")}
     ORDER BY j.created_at DESC, s.id ASC`,
    [categoryId],
  );
}

export async function getScrapedVideoIdsByChannel(channelId: string): Promise<Set<string>> {
  const db = await getDb();
  const rows = await db.select<{ video_id: string }>(
    `SELECT DISTINCT s.video_id FROM scripts s JOIN script_jobs j ON j.id = s.job_id
     WHERE j.channel_id = ? AND ${live("s")} AND ${live("j")}`,
    [channelId],
  );
  return new Set(rows.map((row) => row.video_id));
}

const CATEGORY_SCRIPT_COUNT = `SELECT COUNT(*) AS count FROM scripts s JOIN script_jobs j ON j.id = s.job_id
  WHERE j.category_id = ? AND ${live("s")} AND ${live("j")}`;

const HAS_LIVE_SCRIPT = `EXISTS (SELECT 1 FROM scripts s WHERE s.job_id = j.id AND ${live("s")})`;

export async function getScriptCountByCategory(categoryId: number): Promise<number> {
  const db = await getDb();
  return selectCount(db, CATEGORY_SCRIPT_COUNT, [categoryId]);
}

export async function getCategoryScriptStats(categoryId: number): Promise<CategoryScriptStats> {
  const db = await getDb();
  const scriptCount = await selectCount(db, CATEGORY_SCRIPT_COUNT, [categoryId]);
  const last = await db.select<{ last_scraped: string | null }>(
    `SELECT MAX(j.created_at) AS last_scraped FROM script_jobs j
     WHERE j.category_id = ? AND ${live("j")} AND ${HAS_LIVE_SCRIPT}`,
    [categoryId],
  );
  const channels = await db.select<ChannelRow>(
    `SELECT DISTINCT ch.* FROM channels ch JOIN script_jobs j ON j.channel_id = ch.id
     WHERE j.category_id = ? AND ${live("j")} AND ${live("ch")} AND ${HAS_LIVE_SCRIPT}
     ORDER BY ch.name`,
    [categoryId],
  );
  return { script_count: scriptCount, last_scraped: last[0]?.last_scraped ?? null, channels };
}

/**
 * `getCategoryScriptStats` of the given categories in two statements, whatever their number:
 * category id -> its statistics (a category without scripts has a count of 0 and no channels).
 * "live" reads every live category's without knowing their ids first (one without scripts is left out).
 */
export async function getCategoryScriptStatsOf(categoryIds: number[] | "live"): Promise<Record<number, CategoryScriptStats>> {
  const stats: Record<number, CategoryScriptStats> = {};
  const every = categoryIds === "live";
  if (!every && categoryIds.length === 0) return stats;
  const ids = every ? [] : categoryIds;
  for (const id of ids) stats[id] = { script_count: 0, last_scraped: null, channels: [] };
  const db = await getDb();
  const among = every
    ? `j.category_id IN (SELECT c.id FROM categories c WHERE ${live("c")})`
    : `j.category_id IN (${placeholders(ids.length)})`;
  const [counts, channels] = await Promise.all([
    // live scripts of live jobs, and the newest of those jobs (a job whose scripts are all archived has no row);
    // jobs first, each job's scripts through its index, rather than every live script looking up its job
    db.select<{ category_id: number; count: number; last_scraped: string | null }>(
      `SELECT j.category_id, COUNT(*) AS count, MAX(j.created_at) AS last_scraped
       FROM script_jobs j CROSS JOIN scripts s ON s.job_id = j.id
       WHERE ${among} AND ${live("s")} AND ${live("j")} GROUP BY j.category_id`,
      ids,
    ),
    db.select<ChannelRow & { stats_category_id: number }>(
      `SELECT DISTINCT j.category_id AS stats_category_id, ch.* FROM channels ch JOIN script_jobs j ON j.channel_id = ch.id
       WHERE ${among} AND ${live("j")} AND ${live("ch")} AND ${HAS_LIVE_SCRIPT}
       ORDER BY ch.name`,
      ids,
    ),
  ]);
  for (const row of counts) {
    stats[row.category_id] ??= { script_count: 0, last_scraped: null, channels: [] };
    stats[row.category_id].script_count = Number(row.count);
    stats[row.category_id].last_scraped = row.last_scraped;
  }
  for (const { stats_category_id, ...channel } of channels) {
    (stats[stats_category_id] ??= { script_count: 0, last_scraped: null, channels: [] }).channels.push(channel);
  }
  return stats;
}

/** Categories (live, so jobs without one never count) holding a live, not yet rewritten script. */
export async function getCategoriesWithUnrewrittenScripts(): Promise<number[]> {
  const db = await getDb();
  const rows = await db.select<{ category_id: number }>(
    `SELECT DISTINCT j.category_id FROM script_jobs j
     JOIN categories c ON c.id = j.category_id
     JOIN scripts s ON s.job_id = j.id
     WHERE (s.status = 'scraped' OR s.status IS NULL) AND ${live("s")} AND ${live("j")} AND ${live("c")}`,
  );
  return rows.map((row) => row.category_id);
}

export async function updateScriptStatus(scriptId: number, status: string): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE scripts SET status = ? WHERE id = ?", [status, scriptId]);
}

export async function saveRewrittenText(scriptId: number, text: string): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE scripts SET rewritten_text = ?, status = ? WHERE id = ?", [
    text,
    "sent_to_voicelab",
    scriptId,
  ]);
}

export async function archiveScript(scriptId: number): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE scripts SET archived = 1 WHERE id = ?", [scriptId]);
}

export async function archiveScriptsByIds(ids: number[]): Promise<void> {
  if (ids.length === 0) return;
  const db = await getDb();
  await db.execute(`UPDATE scripts SET archived = 1 WHERE id IN (${placeholders(ids.length)})`, ids);
}

export async function unarchiveScriptJob(jobId: number): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE script_jobs SET archived = 0 WHERE id = ?", [jobId]);
  await db.execute("UPDATE scripts SET archived = 0 WHERE job_id = ?", [jobId]);
}

/** The job's scripts go with it by the declared cascade. */
export async function deleteScriptJob(jobId: number): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM script_jobs WHERE id = ?", [jobId]);
}

/** Deletes the script, and its job when no script of it (archived ones included) is left. */
export async function deleteScript(scriptId: number): Promise<{ jobDeleted: boolean; jobId: number }> {
  const db = await getDb();
  const rows = await db.select<{ job_id: number }>("SELECT job_id FROM scripts WHERE id = ?", [scriptId]);
  if (rows.length === 0) throw new Error("Script not found");
  const jobId = rows[0].job_id;
  await db.execute("DELETE FROM scripts WHERE id = ?", [scriptId]);
  const remaining = await selectCount(db, "SELECT COUNT(*) AS count FROM scripts WHERE job_id = ?", [jobId]);
  if (remaining > 0) return { jobDeleted: false, jobId };
  await db.execute("DELETE FROM script_jobs WHERE id = ?", [jobId]);
  return { jobDeleted: true, jobId };
}

export async function deleteScriptsByIds(ids: number[]): Promise<void> {
  if (ids.length === 0) return;
  const db = await getDb();
  const list = placeholders(ids.length);
  const jobs = await db.select<{ job_id: number }>(`SELECT DISTINCT job_id FROM scripts WHERE id IN (${list})`, ids);
  await db.execute(`DELETE FROM scripts WHERE id IN (${list})`, ids);
  for (const { job_id } of jobs) {
    await db.execute("DELETE FROM script_jobs WHERE id = ? AND NOT EXISTS (SELECT 1 FROM scripts WHERE job_id = ?)", [
      job_id,
      job_id,
    ]);
  }
}

/** Returns how many live scripts the category had; deletes all of its scripts and jobs. */
export async function deleteAllScriptsInCategory(categoryId: number): Promise<number> {
  const db = await getDb();
  const count = await selectCount(
    db,
    `SELECT COUNT(*) AS count FROM scripts s JOIN script_jobs j ON j.id = s.job_id
     WHERE j.category_id = ? AND ${live("s")}`,
    [categoryId],
  );
  await db.execute("DELETE FROM scripts WHERE job_id IN (SELECT id FROM script_jobs WHERE category_id = ?)", [categoryId]);
  await db.execute("DELETE FROM script_jobs WHERE category_id = ?", [categoryId]);
  return count;
}

export async function clearAllScriptData(): Promise<{ scriptsDeleted: number; jobsDeleted: number }> {
  const db = await getDb();
  const counts = await db.select<{ scripts: number; jobs: number }>(
    "SELECT (SELECT COUNT(*) FROM scripts) AS scripts, (SELECT COUNT(*) FROM script_jobs) AS jobs",
  );
  await db.execute("DELETE FROM scripts");
  await db.execute("DELETE FROM script_jobs");
  await db.execute("DELETE FROM activity_log WHERE activity_type = ?", ["scrape"]);
  return { scriptsDeleted: Number(counts[0]?.scripts ?? 0), jobsDeleted: Number(counts[0]?.jobs ?? 0) };
}
