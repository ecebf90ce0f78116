import type Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanupExpiredTasks, getCompletedTasks, getTasks, localDayBounds, updateTaskPositions } from "./tasks";
import { installSqlShell, openTestDatabase } from "./testing/sqliteShell";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
const savedZone = process.env.TZ;

beforeEach(() => {
  db = openTestDatabase();
  shell = installSqlShell(db);
});
afterEach(() => {
  shell.uninstall();
  vi.useRealTimers();
  process.env.TZ = savedZone;
});

/** What the database writes for a moment: UTC "YYYY-MM-DD HH:MM:SS". */
const utcText = (d: Date) => d.toISOString().slice(0, 19).replace("T", " ");

function insertTask(title: string, type: string, createdAt: Date) {
  db.prepare("INSERT INTO tasks (title, type, created_at) VALUES (?, ?, ?)").run(title, type, utcText(createdAt));
}

const titles = (rows: { title: string }[]) => rows.map((r) => r.title);

// The page's zone decides "today", whatever zone the database's clock text is in (always UTC).
describe.each(["Pacific/Auckland", "America/Los_Angeles"])("the local day in %s", (zone) => {
  beforeEach(() => {
    process.env.TZ = zone;
    vi.useFakeTimers({ toFake: ["Date"] });
  });

  it("lists a one-time task made at 23:30 until local midnight, then deletes it", async () => {
    const lateEvening = new Date(2026, 5, 10, 23, 30);
    vi.setSystemTime(lateEvening);
    insertTask("late", "today", lateEvening);
    insertTask("yesterday", "today", new Date(2026, 5, 9, 12, 0));
    insertTask("habit", "ongoing", new Date(2026, 5, 1, 9, 0));
    await getTasks(); // adds the position column

    vi.setSystemTime(new Date(2026, 5, 10, 23, 59, 59));
    expect(titles(await getTasks()).sort()).toEqual(["habit", "late"]);

    vi.setSystemTime(new Date(2026, 5, 11, 0, 0, 1));
    expect(titles(await getTasks())).toEqual(["habit"]);
    await cleanupExpiredTasks();
    expect(titles(db.prepare("SELECT title FROM tasks").all() as { title: string }[])).toEqual(["habit"]);
  });

  it("bounds the local day in UTC text", () => {
    const { start, end } = localDayBounds(new Date(2026, 0, 15, 8, 0));
    expect(start).toBe(utcText(new Date(2026, 0, 15)));
    expect(end).toBe(utcText(new Date(2026, 0, 16)));
  });
});

describe("task lists", () => {
  it("orders positioned cards first, then the newest, and drops completions older than a day", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const now = new Date();
    vi.setSystemTime(now);
    await getTasks();
    const minutesAgo = (m: number) => new Date(now.getTime() - m * 60000);
    db.prepare("INSERT INTO tasks (title, type, created_at, position) VALUES (?, 'ongoing', ?, ?)").run("p1", utcText(minutesAgo(5)), 1);
    db.prepare("INSERT INTO tasks (title, type, created_at, position) VALUES (?, 'ongoing', ?, ?)").run("p0", utcText(minutesAgo(1)), 0);
    db.prepare("INSERT INTO tasks (title, type, created_at) VALUES (?, 'ongoing', ?)").run("old", utcText(minutesAgo(30)));
    db.prepare("INSERT INTO tasks (title, type, created_at) VALUES (?, 'ongoing', ?)").run("new", utcText(minutesAgo(2)));
    expect(titles(await getTasks())).toEqual(["p0", "p1", "new", "old"]);

    db.exec(`INSERT INTO tasks (title, type, status, completed_at) VALUES
               ('done-25h', 'today', 'completed', datetime('now', '-25 hours')),
               ('done-1h', 'today', 'completed', datetime('now', '-1 hours')),
               ('done-2h', 'today', 'completed', datetime('now', '-2 hours'))`);
    expect(titles(await getCompletedTasks())).toEqual(["done-1h", "done-2h"]);
    await cleanupExpiredTasks();
    expect(db.prepare("SELECT COUNT(*) AS n FROM tasks WHERE title = 'done-25h'").get()).toEqual({ n: 0 });
  });
});

describe("updateTaskPositions", () => {
  // A board's drag stores every card's place: one statement, whatever the number of cards.
  it.each([
    ["no card", 0],
    ["three cards", 3],
    ["a board of 200", 200],
  ])("%s", async (_name, n) => {
    await getTasks(); // adds the position column
    for (let i = 1; i <= n + 1; i++) db.prepare("INSERT INTO tasks (id, title, type, position) VALUES (?, ?, 'ongoing', 7)").run(i, `t${i}`);
    const order = Array.from({ length: n }, (_, i) => ({ id: n - i, position: i })); // reversed
    const before = shell.statements.length;
    await updateTaskPositions(order);
    const writes = shell.statements.slice(before).filter((q) => q.startsWith("UPDATE tasks"));
    expect(writes).toHaveLength(n === 0 ? 0 : 1);
    const rows = db.prepare("SELECT id, position FROM tasks ORDER BY id").all() as { id: number; position: number }[];
    expect(rows.slice(0, n)).toEqual(Array.from({ length: n }, (_, i) => ({ id: i + 1, position: n - 1 - i })));
    expect(rows[n]).toEqual({ id: n + 1, position: 7 }); // a card not on the board keeps its place
  });
});
