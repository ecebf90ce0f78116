import { getDb, live } from "./db";
import type { PipelineStats, ScrapedTabStats } from "./rows";

/** Live scripts of live jobs filed under a live category (jobs without a category never count). */
const FILED_SCRIPTS = `FROM scripts s
  JOIN script_jobs j ON j.id = s.job_id
  JOIN categories c ON c.id = j.category_id
  WHERE ${live("s")} AND ${live("j")} AND ${live("c")}`;

// Each figure set is one statement of scalar reads: a page opening asks for many sets at once, and
// every statement is a round trip of its own.
export async function getPipelineStats(): Promise<PipelineStats> {
  const db = await getDb();
  const [row] = await db.select<{ waitingToRewrite: number | null; waitingToVoiceLab: number | null; inVault: number | null }>(
    `SELECT
       (SELECT COUNT(*) ${FILED_SCRIPTS} AND (s.status = 'scraped' OR s.status IS NULL)) AS waitingToRewrite,
       (SELECT COUNT(*) ${FILED_SCRIPTS} AND (s.status = 'rewritten'
         OR (s.rewritten_text IS NOT NULL AND (s.status IS NULL OR s.status != 'sent_to_voicelab')))) AS waitingToVoiceLab,
       (SELECT COUNT(*) FROM vault_entries WHERE ${live()}) AS inVault`,
  );
  return {
    waitingToRewrite: Number(row?.waitingToRewrite ?? 0),
    waitingToVoiceLab: Number(row?.waitingToVoiceLab ?? 0),
    inVault: Number(row?.inVault ?? 0),
  };
}

export async function getScrapedTabStats(): Promise<ScrapedTabStats> {
  const db = await getDb();
  const [row] = await db.select<{
    totalScripts: number | null;
    totalCategories: number | null;
    lastScrapedAt: string | null;
    name: string | null;
    color: string | null;
    scriptCount: number | null;
  }>(
    `SELECT t.totalScripts, t.totalCategories, t.lastScrapedAt, top.name, top.color, top.scriptCount
     FROM (SELECT
       (SELECT COUNT(*) ${FILED_SCRIPTS}) AS totalScripts,
       (SELECT COUNT(DISTINCT c.id) ${FILED_SCRIPTS}) AS totalCategories,
       (SELECT MAX(j.created_at) FROM script_jobs j
          JOIN categories c ON c.id = j.category_id
          WHERE ${live("j")} AND ${live("c")}
            AND EXISTS (SELECT 1 FROM scripts s WHERE s.job_id = j.id AND ${live("s")})) AS lastScrapedAt) t
     LEFT JOIN (SELECT c.name, c.color, COUNT(s.id) AS scriptCount ${FILED_SCRIPTS}
       GROUP BY c.id ORDER BY scriptCount DESC LIMIT 1) top ON 1`,
  );
  return {
    totalScripts: Number(row?.totalScripts ?? 0),
    totalCategories: Number(row?.totalCategories ?? 0),
    mostActiveCategory:
      row && row.name !== null && row.scriptCount !== null ? { name: row.name, color: row.color, scriptCount: row.scriptCount } : null,
    lastScrapedAt: row?.lastScrapedAt ?? null,
  };
}
