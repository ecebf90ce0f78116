import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook } from "@testing-library/react";
import type Database from "better-sqlite3";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toSqliteUtc } from "./db";
import { installSqlShell, openTestDatabase } from "./testing/sqliteShell";
import { useDeleteVaultEntry } from "./useVault";
import {
  createVaultEntry,
  getArchivedVaultEntries,
  getVaultEntries,
  updateVaultEntriesCategory,
  updateVaultEntryEdited,
  updateVaultEntryPosted,
} from "./vault";
import { getVoiceLibraryCache, isVoiceLibraryCacheStale, saveVoiceLibraryCache } from "./voiceLibraryCache";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
const deleted: string[] = [];

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  db = openTestDatabase();
  db.exec("INSERT INTO categories (id, name) VALUES (1, 'A'), (2, 'B')");
  deleted.length = 0;
  shell = installSqlShell(db, {
    delete_vault_audio: ({ filename }) => {
      if (filename === "locked.mp3") throw new Error("Failed to delete audio file: Permission denied");
      deleted.push(filename as string);
      return null;
    },
  });
});
afterEach(() => shell.uninstall());

const flags = (id: number) => db.prepare("SELECT posted, edited FROM vault_entries WHERE id = ?").get(id);

describe("vault entries", () => {
  it("creates an entry with defaults and lists live and archived entries newest first", async () => {
    const a = await createVaultEntry({ title: "A", script_text: "s", audio_filename: null, channel_name: null, category_id: 1 });
    db.prepare("UPDATE vault_entries SET created_at = '2026-01-01 10:00:00' WHERE id = ?").run(a.id);
    const b = await createVaultEntry({ title: "B", script_text: "s", audio_filename: null, channel_name: null, category_id: null });
    const c = await createVaultEntry({ title: "C", script_text: "s", audio_filename: null, channel_name: null, category_id: null });
    db.prepare("UPDATE vault_entries SET archived = 1 WHERE id = ?").run(c.id);
    expect((await getVaultEntries()).map((e) => [e.title, e.posted, e.edited, e.archived])).toEqual([
      ["B", 0, 0, 0],
      ["A", 0, 0, 0],
    ]);
    expect((await getArchivedVaultEntries()).map((e) => e.title)).toEqual(["C"]);
    await updateVaultEntriesCategory([a.id, b.id], 2);
    expect(db.prepare("SELECT category_id FROM vault_entries ORDER BY id").all()).toEqual([
      { category_id: 2 },
      { category_id: 2 },
      { category_id: null },
    ]);
  });

  it.each([
    ["posting marks edited too", [["posted", true]], { posted: 1, edited: 1 }],
    ["un-posting keeps edited", [["posted", true], ["posted", false]], { posted: 0, edited: 1 }],
    ["un-editing un-posts", [["posted", true], ["edited", false]], { posted: 0, edited: 0 }],
    ["editing leaves posted alone", [["edited", true]], { posted: 0, edited: 1 }],
  ] as const)("%s", async (_name, steps, expected) => {
    const { id } = await createVaultEntry({ title: "T", script_text: "s", audio_filename: null, channel_name: null, category_id: null });
    for (const [flag, on] of steps) await (flag === "posted" ? updateVaultEntryPosted(id, on) : updateVaultEntryEdited(id, on));
    expect(flags(id)).toEqual(expected);
  });

  it("deleting removes the vault file first; a file that cannot be removed keeps the entry", async () => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    const kept = await createVaultEntry({ title: "K", script_text: "s", audio_filename: "/e/vault/locked.mp3", channel_name: null, category_id: null });
    const gone = await createVaultEntry({ title: "G", script_text: "s", audio_filename: "/e/vault/vault_2.mp3", channel_name: null, category_id: null });
    const { result } = renderHook(() => useDeleteVaultEntry(), { wrapper });
    await act(() => result.current.mutateAsync({ id: gone.id, audioFilename: "vault_2.mp3" }));
    await act(() => result.current.mutateAsync({ id: kept.id, audioFilename: "locked.mp3" }).catch(() => undefined));
    expect(deleted).toEqual(["vault_2.mp3"]);
    expect((await getVaultEntries()).map((e) => e.title)).toEqual(["K"]);
    client.clear();
  });
});

const voice = (id: string, extra: Record<string, string | null> = {}) => ({ voice_id: id, name: `Voice ${id}`, ...extra });
const cachedAt = (daysAgo: number) =>
  db.prepare("UPDATE voice_library_cache SET cached_at = ?").run(toSqliteUtc(Date.now() - daysAgo * 86_400_000));

describe("voice library cache", () => {
  it.each([
    [0, false],
    [3, false],
    [8, true],
  ])("a cache filled %i days ago is stale: %s", async (days, stale) => {
    await saveVoiceLibraryCache([voice("a")]);
    cachedAt(days);
    await expect(isVoiceLibraryCacheStale()).resolves.toBe(stale);
  });

  it("an empty cache is stale; a saved one reads back by name without empty columns", async () => {
    await expect(isVoiceLibraryCacheStale()).resolves.toBe(true);
    await saveVoiceLibraryCache([voice("b", { gender: "female", accent: "" }), voice("a", { public_owner_id: "own-1" })]);
    expect(await getVoiceLibraryCache()).toEqual([
      { voice_id: "a", name: "Voice a", public_owner_id: "own-1" },
      { voice_id: "b", name: "Voice b", gender: "female" },
    ]);
  });

  it("a failed insert leaves an empty (stale) cache and rejects", async () => {
    await saveVoiceLibraryCache([voice("old")]);
    // The relay listing the same voice twice breaks the primary key halfway through.
    await expect(saveVoiceLibraryCache([voice("a"), voice("b"), voice("a")])).rejects.toThrow();
    expect(await getVoiceLibraryCache()).toEqual([]);
    await expect(isVoiceLibraryCacheStale()).resolves.toBe(true);
  });
});
