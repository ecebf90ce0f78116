import { getDb, live } from "./db";
import type { PipelineStats, ScrapedTabStats } from "./rows";

/**
 * Live scripts of live jobs filed under a live category (jobs without a category never count),
 * reached job by job through the scripts' job index rather than each script looking up its job.
 */
const FILED_SCRIPTS = `FROM script_jobs j
  JOIN categories c ON c.id = j.category_id
  CROSS JOIN scripts s ON s.job_id = j.id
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
    `WITH filed AS (SELECT j.category_id, j.created_at, COUNT(*) AS n ${FILED_SCRIPTS} GROUP BY j.id)
     SELECT t.totalScripts, t.totalCategories, t.lastScrapedAt, top.name, top.color, top.scriptCount
     FROM (SELECT
       (SELECT COALESCE(SUM(n), 0) FROM filed) AS totalScripts,
       (SELECT COUNT(DISTINCT category_id) FROM filed) AS totalCategories,
       (SELECT MAX(created_at) FROM filed) AS lastScrapedAt) t
     LEFT JOIN (SELECT c.name, c.color, SUM(f.n) AS scriptCount FROM filed f JOIN categories c ON c.id = f.category_id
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
