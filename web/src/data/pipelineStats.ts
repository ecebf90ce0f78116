import { getDb, live, selectCount } from "./db";
import type { PipelineStats, ScrapedTabStats } from "./rows";

/** Live scripts of live jobs filed under a live category (jobs without a category never count). */
const FILED_SCRIPTS = `FROM scripts s
  JOIN script_jobs j ON j.id = s.job_id
  JOIN categories c ON c.id = j.category_id
  WHERE ${live("s")} AND ${live("j")} AND ${live("c")}`;

export async function getPipelineStats(): Promise<PipelineStats> {
  const db = await getDb();
  // reads only, so all in flight together, sent in their listed order
  const [waitingToRewrite, waitingToVoiceLab, inVault] = await Promise.all([
    selectCount(db, `SELECT COUNT(*) AS count ${FILED_SCRIPTS} AND (s.status = 'scraped' OR s.status IS NULL)`),
    selectCount(
      db,
      `SELECT COUNT(*) AS count ${FILED_SCRIPTS} AND (s.status = 'rewritten'
       OR (s.rewritten_text IS NOT NULL AND (s.status IS NULL OR s.status != 'sent_to_voicelab')))`,
    ),
    selectCount(db, `SELECT COUNT(*) AS count FROM vault_entries WHERE ${live()}`),
  ]);
  return { waitingToRewrite, waitingToVoiceLab, inVault };
}

export async function getScrapedTabStats(): Promise<ScrapedTabStats> {
  const db = await getDb();
  // reads only, so all in flight together, sent in their listed order
  const [totalScripts, totalCategories, top, last] = await Promise.all([
    selectCount(db, `SELECT COUNT(*) AS count ${FILED_SCRIPTS}`),
    selectCount(db, `SELECT COUNT(DISTINCT c.id) AS count ${FILED_SCRIPTS}`),
    db.select<{ name: string; color: string | null; scriptCount: number }>(
      `SELECT c.name, c.color, COUNT(s.id) AS scriptCount ${FILED_SCRIPTS}
       GROUP BY c.id ORDER BY scriptCount DESC LIMIT 1`,
    ),
    db.select<{ lastScrapedAt: string | null }>(
      `SELECT MAX(j.created_at) AS lastScrapedAt FROM script_jobs j
       JOIN categories c ON c.id = j.category_id
       WHERE ${live("j")} AND ${live("c")}
         AND EXISTS (SELECT 1 FROM scripts s WHERE s.job_id = j.id AND ${live("s")})`,
    ),
  ]);
  return {
    totalScripts,
    totalCategories,
    mostActiveCategory: top[0] ?? null,
    lastScrapedAt: last[0]?.lastScrapedAt ?? null,
  };
}
