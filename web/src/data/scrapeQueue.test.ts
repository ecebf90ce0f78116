import type Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getBulkTranscripts } from "./commands";
import {
  createScrapeQueue,
  scrapeOutcomeKind,
  type ScrapeNotice,
  type ScrapeProgress,
  type ScrapeQueueDeps,
} from "./scrapeQueue";
import { logScrapeActivity, saveScriptJob } from "./scriptJobs";
import { installSqlShell, openTestDatabase } from "./testing/sqliteShell";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
let batches: string[][];

/** The backend's answer: ids starting "none" have no transcript; a call holding "down" fails. */
function bulkTranscripts({ videoIds }: Record<string, unknown>) {
  const ids = videoIds as string[];
  batches.push(ids);
  if (ids.includes("down")) throw "Failed to fetch transcripts: backend unreachable";
  return {
    successful: ids
      .filter((id) => !id.startsWith("none"))
      .map((id) => ({ video_id: id, title: `Title ${id}`, text: `words of ${id}`, word_count: 3, segments: [] })),
    failed: ids.filter((id) => id.startsWith("none")).map((id) => ({ video_id: id, error: "No transcript" })),
  };
}

function makeQueue() {
  const progress: (ScrapeProgress | null)[] = [];
  const notices: (ScrapeNotice | null)[] = [];
  const failures = new Map<string, string>();
  const deps: ScrapeQueueDeps = {
    getBulkTranscripts,
    saveScriptJob,
    logScrapeActivity,
    refreshScrapeKeys: vi.fn(),
    refreshRecentActivity: vi.fn(),
    setProgress: (p) => progress.push(p),
    setNotice: (n) => notices.push(n),
    noteOutcome: (videoId, error) => (error === null ? failures.delete(videoId) : failures.set(videoId, error)),
    showToast: vi.fn(),
  };
  return { queue: createScrapeQueue(() => deps), deps, progress, notices, failures };
}

const ids = (n: number, prefix = "v") => Array.from({ length: n }, (_, i) => `${prefix}${i}`);
const upTo = (n: number) => Array.from({ length: n + 1 }, (_, i) => i);
const count = (sql: string) => (db.prepare(sql).get() as { n: number }).n;

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  batches = [];
  db = openTestDatabase();
  db.exec(`INSERT INTO categories (id, name) VALUES (3, 'K'); INSERT INTO channels (id, name) VALUES ('UC1', 'Chan');
           INSERT INTO channel_categories VALUES ('UC1', 3)`);
  shell = installSqlShell(db, { get_bulk_transcripts: bulkTranscripts });
});
afterEach(() => shell.uninstall());

describe("background scrape queue", () => {
  it("sends 23 ids one per call, moving progress per Short, and files batches of 10, 10 and 3 as jobs", async () => {
    const { queue, deps, progress, notices } = makeQueue();
    await queue.start({ channelId: "UC1", channelName: "Chan", videoIds: ids(23) });

    expect(batches).toEqual(ids(23).map((id) => [id]));
    expect(db.prepare("SELECT category_id, COUNT(s.id) AS n FROM script_jobs j JOIN scripts s ON s.job_id = j.id GROUP BY j.id").all())
      .toEqual([{ category_id: 3, n: 10 }, { category_id: 3, n: 10 }, { category_id: 3, n: 3 }]);
    expect(db.prepare("SELECT video_id, status FROM scripts ORDER BY id LIMIT 2").all()).toEqual([
      { video_id: "v0", status: "scraped" },
      { video_id: "v1", status: "scraped" },
    ]);
    expect(db.prepare("SELECT activity_type, description, script_count, category_id FROM activity_log").all()).toEqual([
      { activity_type: "scrape", description: "Scraped 23 scripts from Chan", script_count: 23, category_id: 3 },
    ]);
    expect(progress.map((p) => p && p.current)).toEqual([...upTo(23), null]);
    expect(notices.map((n) => n && n.current)).toEqual([...upTo(23), null]);
    expect(deps.refreshScrapeKeys).toHaveBeenCalledTimes(3);
    expect(deps.showToast).toHaveBeenCalledWith("Scraped 23/23 scripts from Chan", "success");
    expect(queue.isRunning()).toBe(false);
  });

  it("counts and notes the videos without a transcript, and a batch with none writes nothing", async () => {
    const { queue, deps, notices, progress, failures } = makeQueue();
    failures.set("v1", "an earlier failure");
    const videoIds = [...ids(3), ...ids(7, "none-a"), ...ids(10, "none-b")];
    await queue.start({ channelId: "UC1", channelName: "Chan", videoIds });

    expect(count("SELECT COUNT(*) AS n FROM script_jobs")).toBe(1);
    expect(count("SELECT COUNT(*) AS n FROM scripts")).toBe(3);
    expect(deps.refreshScrapeKeys).toHaveBeenCalledTimes(1);
    // The count moves with every finished Short, whether or not it had a transcript.
    expect(notices.map((n) => n && n.current)).toEqual([...upTo(20), null]);
    expect(progress.at(-2)).toEqual({ channelName: "Chan", channelId: "UC1", current: 20, total: 20, successful: 3 });
    expect([...failures.keys()]).toEqual([...ids(7, "none-a"), ...ids(10, "none-b")]);
    expect(failures.get("none-a0")).toBe("No transcript");
    expect(db.prepare("SELECT description, script_count FROM activity_log").get()).toEqual({
      description: "Scraped 3 scripts from Chan (17 no transcript)",
      script_count: 3,
    });
    expect(deps.showToast).toHaveBeenCalledWith("Scraped 3/20 scripts from Chan", "warning");
  });

  it.each([
    [5, 0, "success"],
    [0, 0, "success"],
    [2, 4, "warning"],
    [0, 6, "error"],
  ] as const)("shows %i scraped and %i without a transcript as %s", (successful, failed, kind) => {
    expect(scrapeOutcomeKind(successful, failed)).toBe(kind);
  });

  it("stops at a failed call, keeping the batches saved before it and writing no activity row", async () => {
    const { queue, deps, progress } = makeQueue();
    const videoIds = [...ids(10), "down", ...ids(9, "w"), ...ids(5, "x")];
    await queue.start({ channelId: "UC1", channelName: "Chan", videoIds });

    expect(batches.flat()).toEqual([...ids(10), "down"]);
    expect(count("SELECT COUNT(*) AS n FROM scripts")).toBe(10);
    expect(count("SELECT COUNT(*) AS n FROM activity_log")).toBe(0);
    expect(progress.at(-1)).toBeNull();
    expect(deps.showToast).toHaveBeenCalledWith(
      "Error scraping scripts: Failed to fetch transcripts: backend unreachable",
      "error",
    );
    expect(queue.isRunning()).toBe(false);
  });

  it("ignores a second start while one runs", async () => {
    const { queue } = makeQueue();
    const first = queue.start({ channelId: "UC1", channelName: "Chan", videoIds: ids(11) });
    await queue.start({ channelId: "UC1", channelName: "Chan", videoIds: ids(5, "other") });
    await first;
    expect(batches.flat()).toEqual(ids(11));
  });

  it("with no ids sends nothing but still records the empty run", async () => {
    const { queue, deps } = makeQueue();
    await queue.start({ channelId: "UC1", channelName: "Chan", videoIds: [] });
    expect(batches).toEqual([]);
    expect(db.prepare("SELECT description FROM activity_log").get()).toEqual({ description: "Scraped 0 scripts from Chan" });
    expect(deps.showToast).toHaveBeenCalledWith("Scraped 0/0 scripts from Chan", "success");
  });
});
