import type Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getRecentActivity, logActivity } from "./activity";
import { getCategoriesWithScripts } from "./categories";
import { getPipelineStats, getScrapedTabStats } from "./pipelineStats";
import {
  archiveScriptsByIds,
  deleteScript,
  deleteScriptsByIds,
  getCategoryScriptStats,
  getCategoryScriptStatsOf,
  getScriptJobs,
  getScriptsByCategory,
  saveScriptJob,
} from "./scriptJobs";
import { getProfileCountForCategory, getProfileCountsOf } from "./styleProfiles";
import { installSqlShell, openTestDatabase } from "./testing/sqliteShell";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;

beforeEach(() => {
  db = openTestDatabase();
  shell = installSqlShell(db);
});
afterEach(() => shell.uninstall());

const one = (sql: string) => db.prepare(sql).get() as Record<string, unknown>;
const item = (n: number) => ({ video_id: `v${n}`, title: `T${n}`, text: `text ${n}`, word_count: 2 });

describe("saveScriptJob", () => {
  it("files the job, then each script as scraped, then the activity row, under the channel's category", async () => {
    db.exec(`INSERT INTO categories (id, name) VALUES (7, 'K'); INSERT INTO channels (id, name) VALUES ('c', 'Chan');
      INSERT INTO channel_categories VALUES ('c', 7)`);
    const job = await saveScriptJob("c", "Chan", [item(1), item(2)]);
    expect(job).toMatchObject({ channel_id: "c", channel_name: "Chan", category_id: 7, script_count: 2 });
    const writes = shell.statements.filter((s) => s.startsWith("INSERT"));
    expect(writes.map((s) => s.split(" (")[0])).toEqual([
      "INSERT INTO script_jobs",
      "INSERT INTO scripts",
      "INSERT INTO scripts",
      "INSERT INTO activity_log",
    ]);
    expect(db.prepare("SELECT job_id, video_id, status FROM scripts").all()).toEqual([
      { job_id: job.id, video_id: "v1", status: "scraped" },
      { job_id: job.id, video_id: "v2", status: "scraped" },
    ]);
    expect(one("SELECT description, category_id, script_count FROM activity_log")).toEqual({
      description: "Scraped 2 scripts from Chan",
      category_id: 7,
      script_count: 2,
    });
  });

  it("leaves the job with the scripts saved so far and no activity row when a script insert fails", async () => {
    shell.failOn(/INSERT INTO scripts/, 3);
    await expect(saveScriptJob("c", "Chan", [item(1), item(2), item(3), item(4)])).rejects.toContain("locked");
    expect(one("SELECT COUNT(*) AS n FROM script_jobs").n).toBe(1);
    expect(one("SELECT COUNT(*) AS n FROM scripts").n).toBe(2);
    expect(one("SELECT COUNT(*) AS n FROM activity_log").n).toBe(0);
  });

  it("files a channel without categories under no category: listed as a job, counted nowhere else", async () => {
    await saveScriptJob("c", "Chan", [item(1)], true);
    expect(await getScriptJobs()).toMatchObject([{ category_id: null, script_count: 1 }]);
    expect(await getPipelineStats()).toEqual({ waitingToRewrite: 0, waitingToVoiceLab: 0, inVault: 0 });
    expect(await getScrapedTabStats()).toEqual({
      totalScripts: 0,
      totalCategories: 0,
      mostActiveCategory: null,
      lastScrapedAt: null,
    });
    expect(one("SELECT COUNT(*) AS n FROM activity_log").n).toBe(0);
  });
});

describe("deleting scripts", () => {
  beforeEach(() => {
    db.exec(`
      INSERT INTO script_jobs (id, channel_id, channel_name) VALUES (1, 'c', 'C'), (2, 'c', 'C');
      INSERT INTO scripts (id, job_id, video_id, title, text, word_count, archived) VALUES
        (11, 1, 'a', 't', 'x', 1, 0), (21, 2, 'b', 't', 'x', 1, 0), (22, 2, 'c', 't', 'x', 1, 1);
    `);
  });

  it.each([
    ["the last script of a job", 11, { jobDeleted: true, jobId: 1 }],
    ["the last live script while an archived one remains", 21, { jobDeleted: false, jobId: 2 }],
  ])("deleteScript of %s", async (_case, id, expected) => {
    await expect(deleteScript(id)).resolves.toEqual(expected);
  });

  it("deleteScript of an unknown id fails with Script not found", async () => {
    await expect(deleteScript(999)).rejects.toThrow("Script not found");
  });

  it("deleteScriptsByIds removes the jobs left empty only", async () => {
    await deleteScriptsByIds([11, 21]);
    expect(db.prepare("SELECT id FROM script_jobs").all()).toEqual([{ id: 2 }]);
  });

  it.each([
    ["archiveScriptsByIds", archiveScriptsByIds],
    ["deleteScriptsByIds", deleteScriptsByIds],
  ])("%s with an empty list issues no statement", async (_name, op) => {
    await op([]);
    expect(shell.statements).toEqual([]);
  });
});

describe("activity and counts", () => {
  it("logActivity stores empty, zero and absent optional values as NULL", async () => {
    await logActivity("rewrite", "Did it", 0, "", 0);
    expect(one("SELECT category_id, channel_name, script_count, reference_id, reference_type FROM activity_log")).toEqual({
      category_id: null,
      channel_name: null,
      script_count: null,
      reference_id: null,
      reference_type: null,
    });
  });

  it("getRecentActivity returns at most 20 rows by default, newest first", async () => {
    for (let i = 0; i < 25; i += 1) await logActivity("scrape", `row ${i}`);
    const rows = await getRecentActivity();
    expect(rows).toHaveLength(20);
    expect(rows[0].description).toBe("row 24");
  });

  it("reads the Scraped tab's and the pipeline's figures in one statement each", async () => {
    db.exec(`
      INSERT INTO categories (id, name, color) VALUES (1, 'K', '#111111'), (2, 'L', NULL), (3, 'Gone', NULL);
      UPDATE categories SET archived = 1 WHERE id = 3;
      INSERT INTO script_jobs (id, channel_id, channel_name, category_id, created_at) VALUES
        (1, 'c', 'C', 1, '2026-01-02 10:00:00'), (2, 'd', 'D', 2, '2026-01-05 10:00:00'), (3, 'e', 'E', 3, '2026-02-01 10:00:00');
      INSERT INTO scripts (job_id, video_id, title, text, word_count, status) VALUES
        (1, 'a', 't', 'x', 1, 'scraped'), (1, 'b', 't', 'x', 1, 'rewritten'), (2, 'c', 't', 'x', 1, 'scraped'), (3, 'd', 't', 'x', 1, 'scraped');
      INSERT INTO vault_entries (title, script_text, archived) VALUES ('v', 's', 0);
    `);
    const before = shell.statements.length;
    expect(await getScrapedTabStats()).toEqual({
      totalScripts: 3,
      totalCategories: 2,
      mostActiveCategory: { name: "K", color: "#111111", scriptCount: 2 },
      lastScrapedAt: "2026-01-05 10:00:00",
    });
    expect(await getPipelineStats()).toEqual({ waitingToRewrite: 2, waitingToVoiceLab: 1, inVault: 1 });
    expect(shell.statements.length - before).toBe(2);
  });

  it("counts a rewritten text still marked scraped both as waiting to rewrite and waiting for VoiceLab", async () => {
    db.exec(`
      INSERT INTO categories (id, name) VALUES (1, 'K');
      INSERT INTO script_jobs (id, channel_id, channel_name, category_id) VALUES (1, 'c', 'C', 1);
      INSERT INTO scripts (job_id, video_id, title, text, word_count, status, rewritten_text) VALUES
        (1, 'a', 't', 'x', 1, 'scraped', 'new'),
        (1, 'b', 't', 'x', 1, 'sent_to_voicelab', 'new'),
        (1, 'c', 't', 'x', 1, 'rewritten', NULL),
        (1, 'd', 't', 'x', 1, NULL, NULL);
      INSERT INTO vault_entries (title, script_text, archived) VALUES ('v', 's', 0), ('w', 's', 1);
    `);
    await expect(getPipelineStats()).resolves.toEqual({ waitingToRewrite: 2, waitingToVoiceLab: 2, inVault: 1 });
    const scripts = await getScriptsByCategory(1);
    expect(scripts.map((s) => s.video_id)).toEqual(["a", "b", "c", "d"]);
    expect(scripts[0]).toMatchObject({ channel_name: "C", scraped_at: expect.any(String) });
  });
});

describe("statistics of many categories at once", () => {
  it("answer what the one-category reads answer, for every category, in a fixed number of statements", async () => {
    db.exec(`
      INSERT INTO categories (id, name, archived) VALUES (1, 'A', 0), (2, 'B', 0), (3, 'Empty', 0), (4, 'Old', 0), (5, 'Gone', 1);
      INSERT INTO channels (id, name, json_profile, archived) VALUES
        ('a', 'Ann', '{}', 0), ('b', 'Bob', NULL, 0), ('z', 'Zed', '{}', 1), ('p', 'Pat', '{}', NULL);
      INSERT INTO channel_categories VALUES ('a', 1), ('b', 1), ('z', 1), ('p', 2), ('a', 2), ('b', 3), ('a', 5);
      INSERT INTO script_jobs (id, channel_id, channel_name, category_id, archived, created_at) VALUES
        (1, 'a', 'Ann', 1, 0, '2026-01-01'), (2, 'b', 'Bob', 1, 0, '2026-01-05'), (3, 'a', 'Ann', 2, 1, '2026-01-09'),
        (4, 'p', 'Pat', 2, NULL, '2026-01-03'), (5, 'z', 'Zed', 1, 0, '2026-01-07'), (6, 'b', 'Bob', 4, 0, '2026-01-02'),
        (7, 'a', 'Ann', 5, 0, '2026-01-04');
      INSERT INTO scripts (job_id, video_id, title, text, word_count, archived) VALUES
        (1, 'v1', 't', 'x', 1, 0), (1, 'v2', 't', 'x', 1, NULL), (2, 'v3', 't', 'x', 1, 1), (3, 'v4', 't', 'x', 1, 0),
        (4, 'v5', 't', 'x', 1, 0), (5, 'v6', 't', 'x', 1, 0), (6, 'v7', 't', 'x', 1, 1), (7, 'v8', 't', 'x', 1, 0);
    `);
    const ids = [1, 2, 3, 4];
    const one = Object.fromEntries(await Promise.all(ids.map(async (id) => [id, await getCategoryScriptStats(id)])));
    const counts = Object.fromEntries(
      (await Promise.all(ids.map(async (id) => [id, await getProfileCountForCategory(id)]))).filter(([, n]) => n > 0),
    );
    shell.statements.length = 0;
    expect(await getCategoryScriptStatsOf(ids)).toEqual(one);
    expect(await getProfileCountsOf(ids)).toEqual(counts);
    expect(shell.statements).toHaveLength(3);
    expect(one[1].channels.map((c: { id: string }) => c.id)).toEqual(["a"]);
    expect(counts).toEqual({ 1: 1, 2: 2 });

    // read without the ids: every live category's; those without live scripts (3, 4) and the archived one (5) left out
    const zero = { script_count: 0, last_scraped: null, channels: [] };
    const every = await getCategoryScriptStatsOf("live");
    expect(Object.keys(every).map(Number)).toEqual([1, 2]);
    for (const id of ids) expect(every[id] ?? zero).toEqual(one[id]);
    expect(await getProfileCountsOf("live")).toEqual(counts);
    expect(shell.statements).toHaveLength(6);
    // the tab lists the same categories: a live script in a live job under a live category
    expect((await getCategoriesWithScripts()).map((c) => c.id)).toEqual([1, 2]);
  });
});
