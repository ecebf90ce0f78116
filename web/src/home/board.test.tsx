import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, screen, waitFor } from "@testing-library/react";
import type Database from "better-sqlite3";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getTasks } from "../data";
import { installSqlShell, openTestDatabase } from "../data/testing/sqliteShell";
import { ToastProvider } from "../shell/toast/ToastProvider";
import type { CardPlace } from "./boardLogic";
import { playCompletionSound } from "./completionSound";
import { useTodoBoard } from "./useTodoBoard";

vi.mock("./completionSound", () => ({ playCompletionSound: vi.fn() }));

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
let client: QueryClient;
/** Task writes as they start and end; every write takes a few milliseconds. */
let log: string[];
let failing: RegExp | null;

const wrapper = ({ children }: { children: ReactNode }) => (
  <QueryClientProvider client={client}>
    <ToastProvider>{children}</ToastProvider>
  </QueryClientProvider>
);

beforeEach(async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  db = openTestDatabase();
  log = [];
  failing = null;
  shell = installSqlShell(db, {
    "plugin:sql|execute": async ({ query, values }) => {
      const sql = String(query);
      const args = ((values as unknown[]) ?? []).map((v) => (typeof v === "boolean" ? Number(v) : v));
      const tag = sql.startsWith("UPDATE tasks") ? `${sql.slice(0, 40)}|${JSON.stringify(args)}` : null;
      if (tag) log.push(`start ${tag}`);
      await new Promise((r) => setTimeout(r, 3));
      if (failing?.test(sql)) {
        failing = null;
        throw new Error("database is locked");
      }
      const result = db.prepare(sql).run(...args);
      if (tag) log.push(`end ${tag}`);
      return { rowsAffected: result.changes, lastInsertId: Number(result.lastInsertRowid) };
    },
  });
  await getTasks(); // the position column
  db.exec(`INSERT INTO tasks (id, title, type, position) VALUES (1, 'A', 'ongoing', 0), (2, 'B', 'ongoing', 1), (3, 'C', 'ongoing', 2);
           INSERT INTO tasks (id, title, type, status, completed_at, position)
             VALUES (4, 'D', 'today', 'completed', datetime('now', '-1 hours'), 0)`);
  client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
});
afterEach(() => {
  client.clear();
  shell.uninstall();
  vi.mocked(playCompletionSound).mockClear();
});

async function board() {
  const hook = renderHook(() => useTodoBoard(), { wrapper });
  await waitFor(() => expect(hook.result.current.lists.todo).toHaveLength(3));
  return hook;
}

const titles = (rows: { title: string }[]) => rows.map((r) => r.title).join("");
const stored = () =>
  db.prepare("SELECT title, status, position, completed_at IS NOT NULL AS done FROM tasks ORDER BY id").all();
const at = (column: "todo" | "completed", index: number): CardPlace => ({ column, index });

describe("dragging cards", () => {
  it.each([
    {
      name: "within To Do from 2 to 0: only positions",
      from: at("todo", 2),
      to: at("todo", 0),
      shown: ["CAB", "D"],
      firstWrite: "UPDATE tasks SET position",
      rows: [["A", "pending", 1], ["B", "pending", 2], ["C", "pending", 0], ["D", "completed", 0]],
      sound: false,
    },
    {
      name: "into Completed: completes, then places",
      from: at("todo", 0),
      to: at("completed", 0),
      shown: ["BC", "AD"],
      firstWrite: "UPDATE tasks SET status = 'completed'",
      rows: [["A", "completed", 0], ["B", "pending", 0], ["C", "pending", 1], ["D", "completed", 1]],
      sound: true,
    },
    {
      name: "back to To Do: reopens, then places",
      from: at("completed", 0),
      to: at("todo", 1),
      shown: ["ADBC", ""],
      firstWrite: "UPDATE tasks SET status = 'pending'",
      rows: [["A", "pending", 0], ["B", "pending", 2], ["C", "pending", 3], ["D", "pending", 1]],
      sound: false,
    },
  ])("$name", async ({ from, to, shown, firstWrite, rows, sound }) => {
    const { result } = await board();
    let done!: Promise<void>;
    act(() => {
      done = result.current.onDragEnd(from, to);
    });
    // The board moves at once, before any write has finished.
    expect([titles(result.current.lists.todo), titles(result.current.lists.completed)]).toEqual(shown);
    await act(() => done);
    expect(log[0].startsWith(`start ${firstWrite}`)).toBe(true);
    expect(stored().map((r) => [(r as { title: string }).title, (r as { status: string }).status, (r as { position: number }).position])).toEqual(rows);
    expect(vi.mocked(playCompletionSound).mock.calls.length).toBe(sound ? 1 : 0);
    if (sound) expect(result.current.animatingId).toBe(1);
    if (to.column === "todo" && from.column === "completed") expect(stored()[3]).toMatchObject({ done: 0 });
  });

  it("says a column is loading until its first read comes back", async () => {
    const hook = renderHook(() => useTodoBoard(), { wrapper });
    expect(hook.result.current.loading).toEqual({ todo: true, completed: true });
    await waitFor(() => expect(hook.result.current.loading).toEqual({ todo: false, completed: false }));
    expect(titles(hook.result.current.lists.todo)).toBe("ABC");
  });

  it("writes nothing when a card is dropped on its own place or nowhere", async () => {
    const { result } = await board();
    await act(() => result.current.onDragEnd(at("todo", 1), at("todo", 1)));
    await act(() => result.current.onDragEnd(at("todo", 1), null));
    expect(log).toEqual([]);
  });

  it("runs the writes of two quick drags in drag order, one at a time", async () => {
    const { result } = await board();
    let first!: Promise<void>;
    let second!: Promise<void>;
    act(() => {
      first = result.current.onDragEnd(at("todo", 0), at("completed", 0)); // A completed
      second = result.current.onDragEnd(at("todo", 1), at("todo", 0)); // C before B
    });
    await act(async () => {
      await first;
      await second;
    });
    // Per drag: its status change, then every card's place in one statement.
    await waitFor(() => expect(log.length).toBe(2 * (1 + 1 + 1)));
    // Starts and ends alternate: no write begins before the previous one ended.
    log.forEach((line, i) => expect(line.startsWith(i % 2 === 0 ? "start" : "end")).toBe(true));
    expect(log[0]).toContain("status = 'completed'");
    const positions = (line: string) => JSON.parse(line.split("|")[1]);
    expect(positions(log[2])).toEqual([2, 0, 3, 1, 1, 0, 4, 1]); // B C | A D
    expect(positions(log[4])).toEqual([3, 0, 2, 1, 1, 0, 4, 1]); // C B | A D
    expect(stored().map((r) => (r as { position: number }).position)).toEqual([0, 1, 0, 1]);
  });

  it("drops a deleted card at once and adopts the stored lists once the writes are done", async () => {
    const { result } = await board();
    await act(() => result.current.onDragEnd(at("todo", 2), at("todo", 0)));
    await act(() => result.current.onDelete(2));
    expect(titles(result.current.lists.todo)).toBe("CA");
    db.exec("INSERT INTO tasks (id, title, type) VALUES (9, 'Z', 'ongoing')"); // e.g. added by the chat
    await act(() => result.current.onDragEnd(at("todo", 1), at("todo", 0)));
    await waitFor(() => expect(titles(result.current.lists.todo)).toBe("ACZ"));
  });

  it("keeps going after a failing write and says so", async () => {
    const { result } = await board();
    failing = /SET status = 'completed'/;
    await act(() => result.current.onDragEnd(at("todo", 0), at("completed", 0)));
    expect(console.error).toHaveBeenCalledWith("Failed to save task operation:", expect.stringContaining("database is locked"));
    expect(await screen.findByText("Failed to save task changes")).toBeTruthy();
    expect(stored()[0]).toMatchObject({ status: "pending", position: 0 }); // the positions still ran
    expect(stored()[3]).toMatchObject({ position: 1 });
  });
});
