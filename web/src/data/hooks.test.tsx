import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type Database from "better-sqlite3";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { queryKeys } from "./queryKeys";
import { installSqlShell, openTestDatabase, transcriptOfEveryVideo } from "./testing/sqliteShell";
import {
  useAddChannelToCategory,
  useArchiveChannel,
  useArchivedChannels,
  useCategories,
  useDeleteCategory,
  useDeleteChannel,
  useRemoveChannelFromCategory,
  useSavedChannels,
} from "./useChannels";
import { useRecentActivity } from "./useScripts";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
let client: QueryClient;

function wrapper({ children }: { children: ReactNode }) {
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

const ids = (sql: string) => (db.prepare(sql).all() as { id: unknown }[]).map((r) => r.id);

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  db = openTestDatabase();
  db.exec(`
    INSERT INTO categories (id, name) VALUES (1, 'A'), (2, 'B');
    INSERT INTO channels (id, name) VALUES ('solo', 'Solo'), ('shared', 'Shared');
    INSERT INTO channel_categories VALUES ('solo', 1), ('shared', 1), ('shared', 2);
    INSERT INTO rewrite_rules (category_id, rule_text) VALUES (1, 'keep it short');
  `);
  shell = installSqlShell(db, { get_bulk_transcripts: transcriptOfEveryVideo });
  client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity, refetchOnMount: false } } });
});
afterEach(() => {
  client.clear();
  shell.uninstall();
});

describe("catalogue hooks", () => {
  it("deleting the last channel of a category keeps the category and its rules", async () => {
    const { result } = renderHook(() => useDeleteChannel(), { wrapper });
    await act(() => result.current.mutateAsync("solo"));
    await act(() => result.current.mutateAsync("shared"));
    expect(ids("SELECT id FROM channels")).toEqual([]);
    expect(ids("SELECT id FROM categories")).toEqual([1, 2]);
    expect(ids("SELECT id FROM rewrite_rules")).toEqual([1]);
  });

  it("deleting a category keeps a channel filed under another category too", async () => {
    const { result } = renderHook(() => useDeleteCategory(), { wrapper });
    await act(() => result.current.mutateAsync(1));
    expect(ids("SELECT id FROM channels")).toEqual(["shared"]);
    expect(ids("SELECT id FROM categories")).toEqual([2]);
  });

  it("archiving a channel hides it at once and puts it back when the write fails", async () => {
    const { result } = renderHook(() => ({ channels: useSavedChannels(), archive: useArchiveChannel() }), { wrapper });
    await waitFor(() => expect(result.current.channels.data).toHaveLength(2));
    shell.failOn(/UPDATE channels SET archived/);
    const seen: unknown[] = [];
    const unsubscribe = client.getQueryCache().subscribe(() => seen.push(client.getQueryData(queryKeys.channels)));
    await act(() => result.current.archive.mutateAsync("solo").catch(() => {}));
    unsubscribe();
    expect(seen.some((list) => Array.isArray(list) && list.length === 1)).toBe(true);
    await waitFor(() => expect(result.current.channels.data?.map((c) => c.id)).toEqual(["shared", "solo"]));
    expect(ids("SELECT id FROM channels WHERE archived = 1")).toEqual([]);
  });

  it("a manual query loads only when asked, and follows refreshes after that", async () => {
    db.exec("UPDATE channels SET archived = 1 WHERE id = 'solo'");
    const { result } = renderHook(() => useArchivedChannels(), { wrapper });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(result.current.data).toBeUndefined();
    await act(() => result.current.refetch());
    expect(result.current.data?.map((c) => c.id)).toEqual(["solo"]);
    db.exec("UPDATE channels SET archived = 1 WHERE id = 'shared'");
    await act(() => client.invalidateQueries({ queryKey: queryKeys.archivedChannels }));
    await waitFor(() => expect(result.current.data).toHaveLength(2));
  });

  it.each([
    ["adding to a category", useAddChannelToCategory, { action: "addToCategory", categoryId: 2 }],
    ["removing from a category", useRemoveChannelFromCategory, null],
  ])("%s tells the Research page through channelDataChanged", async (_case, useHook, detail) => {
    const received: unknown[] = [];
    const listener = (e: Event) => received.push((e as CustomEvent).detail);
    window.addEventListener("channelDataChanged", listener);
    const { result } = renderHook(() => useHook(), { wrapper });
    await act(() => result.current.mutateAsync({ channelId: "solo", categoryId: 2 }));
    window.removeEventListener("channelDataChanged", listener);
    expect(received).toEqual([detail]);
  });

  it("recent activity without a limit caches under 20", async () => {
    renderHook(() => ({ activity: useRecentActivity(), categories: useCategories() }), { wrapper });
    await waitFor(() => expect(client.getQueryData(["recentActivity", 20])).toEqual([]));
  });
});
