import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installSqlShell, openTestDatabase } from "./testing/sqliteShell";
import { useArchiveScript, useScriptsByCategory } from "./useScripts";

// The archive write waits on a gate, so the test sees the list while the write is under way.
let release: (fail: boolean) => void;
let shell: ReturnType<typeof installSqlShell>;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  const db = openTestDatabase();
  db.exec(`
    INSERT INTO categories (id, name) VALUES (1, 'A');
    INSERT INTO script_jobs (id, channel_id, channel_name, category_id) VALUES (1, 'c', 'C', 1);
    INSERT INTO scripts (id, job_id, video_id, title, text, word_count) VALUES (1, 1, 'v1', 'one', 't', 1), (2, 1, 'v2', 'two', 't', 1);
  `);
  shell = installSqlShell(db, {
    "plugin:sql|execute": async ({ query, values }) => {
      const fail = await new Promise<boolean>((resolve) => (release = resolve));
      if (fail) throw new Error("database is locked");
      db.prepare(query as string).run(...(values as unknown[]));
      return { rowsAffected: 1, lastInsertId: 0 };
    },
  });
});
afterEach(() => shell.uninstall());

describe("useArchiveScript", () => {
  it.each([
    ["succeeds", false, ["two"]],
    ["fails", true, ["one", "two"]],
  ])("takes the script out of the category list at once; when the write %s the database decides", async (_c, fail, after) => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    const { result } = renderHook(() => ({ list: useScriptsByCategory(1), archive: useArchiveScript() }), { wrapper });
    await waitFor(() => expect(result.current.list.data).toHaveLength(2));

    act(() => result.current.archive.mutate(1));
    await waitFor(() => expect(result.current.list.data?.map((s) => s.title)).toEqual(["two"]));
    act(() => release(fail));
    await waitFor(() => expect(result.current.archive.isPending).toBe(false));
    await waitFor(() => expect(result.current.list.data?.map((s) => s.title)).toEqual(after));
    if (fail) expect(result.current.archive.isError).toBe(true);
  });
});
