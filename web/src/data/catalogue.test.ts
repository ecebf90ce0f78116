import type Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { archiveCategory, archiveChannel, unarchiveCategory, unarchiveChannel } from "./archive";
import { createCategory, deleteCategory } from "./categories";
import { getChannelByHandle, saveChannel } from "./channels";
import { resetAppData } from "./reset";
import { installSqlShell, openTestDatabase } from "./testing/sqliteShell";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;

beforeEach(() => {
  db = openTestDatabase();
  shell = installSqlShell(db);
});
afterEach(() => shell.uninstall());

const all = (sql: string, ...params: unknown[]) => db.prepare(sql).all(...params) as Record<string, unknown>[];
const one = (sql: string, ...params: unknown[]) => db.prepare(sql).get(...params) as Record<string, unknown>;
const archivedOf = (table: string, id: unknown) => one(`SELECT archived FROM ${table} WHERE id = ?`, id).archived;

/**
 * Categories A (1) and B (2). Channel "solo" only in A; "shared" in A and B; "other" only in B.
 * Each channel has one job with one script; A and B each hold one vault entry; A has chat, rules, ideas.
 */
function seedCatalogue() {
  db.exec(`
    INSERT INTO categories (id, name) VALUES (1, 'A'), (2, 'B');
    INSERT INTO channels (id, name) VALUES ('solo', 'Solo'), ('shared', 'Shared'), ('other', 'Other');
    INSERT INTO channel_categories VALUES ('solo', 1), ('shared', 1), ('shared', 2), ('other', 2);
    INSERT INTO script_jobs (id, channel_id, channel_name, category_id) VALUES
      (10, 'solo', 'Solo', 1), (20, 'shared', 'Shared', 1), (30, 'other', 'Other', 2);
    INSERT INTO scripts (id, job_id, video_id, title, text, word_count) VALUES
      (100, 10, 'v1', 't', 'x', 1), (200, 20, 'v2', 't', 'x', 1), (300, 30, 'v3', 't', 'x', 1);
    INSERT INTO vault_entries (id, title, script_text, category_id) VALUES (1, 'a', 's', 1), (2, 'b', 's', 2);
    INSERT INTO rewrite_messages (category_id, role, content) VALUES (1, 'user', 'hi');
    INSERT INTO rewrite_rules (category_id, rule_text) VALUES (1, 'short');
    INSERT INTO generated_ideas (category_id, title, hook, outline) VALUES (1, 't', 'h', 'o');
    INSERT INTO liked_ideas (user_id, category_id, title, hook, outline, style_tag) VALUES ('u', 1, 't', 'h', 'o', 's');
  `);
}

describe("deleteCategory", () => {
  it("deletes the links and the channels filed nowhere else; a channel filed elsewhere stays", async () => {
    seedCatalogue();
    await deleteCategory(1);
    expect(all("SELECT id FROM channels ORDER BY id")).toEqual([{ id: "other" }, { id: "shared" }]);
    expect(all("SELECT * FROM channel_categories ORDER BY channel_id")).toEqual([
      { channel_id: "other", category_id: 2 },
      { channel_id: "shared", category_id: 2 },
    ]);
    expect(all("SELECT id FROM categories")).toEqual([{ id: 2 }]);
    // Declared cascades of the category; jobs and vault entries lose their category only.
    for (const table of ["rewrite_messages", "rewrite_rules", "generated_ideas", "liked_ideas"]) {
      expect(one(`SELECT COUNT(*) AS n FROM ${table}`).n, table).toBe(0);
    }
    expect(all("SELECT id, category_id FROM script_jobs WHERE id IN (10, 20)")).toEqual([
      { id: 10, category_id: null },
      { id: 20, category_id: null },
    ]);
    expect(one("SELECT category_id FROM vault_entries WHERE id = 1").category_id).toBeNull();
  });

  it("leaves the category when its own delete fails, and a second run completes", async () => {
    seedCatalogue();
    shell.failOn(/DELETE FROM categories/);
    await expect(deleteCategory(1)).rejects.toContain("database is locked");
    expect(one("SELECT COUNT(*) AS n FROM channel_categories WHERE category_id = 1").n).toBe(0);
    expect(all("SELECT id FROM channels WHERE id = 'solo'")).toEqual([]);
    expect(all("SELECT id FROM categories WHERE id = 1")).toEqual([{ id: 1 }]);
    await deleteCategory(1);
    expect(all("SELECT id FROM categories WHERE id = 1")).toEqual([]);
  });
});

describe("archiving and restoring", () => {
  it("archiving the only live channel of a category archives the category; one with a live neighbour does not", async () => {
    seedCatalogue();
    await archiveChannel("solo");
    expect(archivedOf("categories", 1)).toBe(0); // "shared" is still live in A
    expect([archivedOf("channels", "solo"), archivedOf("script_jobs", 10), archivedOf("scripts", 100)]).toEqual([1, 1, 1]);
    // Vault entries belong to the category, not the channel.
    expect(archivedOf("vault_entries", 1)).toBe(1);
    expect(archivedOf("vault_entries", 2)).toBe(0);

    await archiveChannel("shared");
    expect(archivedOf("categories", 1)).toBe(1);
    expect(archivedOf("categories", 2)).toBe(0); // "other" keeps B live
    expect(archivedOf("vault_entries", 2)).toBe(1);
  });

  it("restoring a channel restores every category it is filed under, with their vault entries", async () => {
    seedCatalogue();
    await archiveCategory(2); // archives "shared" and "other" as a whole
    expect([archivedOf("channels", "shared"), archivedOf("channels", "other"), archivedOf("categories", 1)]).toEqual([
      1, 1, 0,
    ]);
    await unarchiveChannel("shared");
    expect([archivedOf("categories", 1), archivedOf("categories", 2), archivedOf("vault_entries", 2)]).toEqual([0, 0, 0]);
    expect([archivedOf("channels", "shared"), archivedOf("script_jobs", 20), archivedOf("scripts", 200)]).toEqual([0, 0, 0]);
    expect(archivedOf("channels", "other")).toBe(1);
  });

  it("archiveCategory then unarchiveCategory returns every row of the category to live", async () => {
    seedCatalogue();
    await archiveCategory(1);
    expect(all("SELECT archived FROM scripts WHERE id IN (100, 200)")).toEqual([{ archived: 1 }, { archived: 1 }]);
    await unarchiveCategory(1);
    const archivedRows = one(`SELECT
      (SELECT SUM(archived) FROM channels) + (SELECT SUM(archived) FROM script_jobs) +
      (SELECT SUM(archived) FROM scripts) + (SELECT SUM(archived) FROM vault_entries) +
      (SELECT SUM(archived) FROM categories) AS n`).n;
    expect(archivedRows).toBe(0);
  });
});

describe("channels", () => {
  it.each([
    ["absent handle keeps the stored one", undefined, "@kept"],
    ["empty handle keeps the stored one", "", "@kept"],
    ["a new handle replaces it", "@new", "@new"],
  ])("saveChannel: %s", async (_case, handle, expected) => {
    db.exec("INSERT INTO channels (id, name, custom_url, archived, json_profile) VALUES ('c', 'Old', '@kept', 1, '{}')");
    await saveChannel({
      id: "c",
      name: "New",
      profile_picture: null,
      subscriber_count: 5,
      total_views: 6,
      video_count: 7,
      custom_url: handle,
    });
    expect(one("SELECT name, custom_url, archived, json_profile, subscriber_count FROM channels")).toEqual({
      name: "New",
      custom_url: expected,
      archived: 1, // saving an archived channel does not restore it
      json_profile: "{}",
      subscriber_count: 5,
    });
  });

  it.each([
    ["stored with @, asked bare", "@maker", "maker"],
    ["stored bare, asked with @", "maker", "@maker"],
    ["by its name in other letter case", null, "mAkEr"],
  ])("getChannelByHandle finds a channel %s", async (_case, stored, asked) => {
    db.prepare("INSERT INTO channels (id, name, custom_url) VALUES ('c', 'Maker', ?)").run(stored);
    await expect(getChannelByHandle(asked)).resolves.toMatchObject({ id: "c" });
  });

  it("createCategory with the name of an archived category fails on the unique name", async () => {
    db.exec("INSERT INTO categories (name, archived) VALUES ('Taken', 1)");
    await expect(createCategory("Taken")).rejects.toContain("UNIQUE");
    await expect(createCategory("Free")).resolves.toEqual({ id: 2, name: "Free", color: null });
  });
});

describe("resetAppData", () => {
  it("completes on a database without voicelab_session and keeps vault entries and settings", async () => {
    seedCatalogue();
    db.exec("INSERT INTO settings VALUES ('user_name', 'Ann'); INSERT INTO tasks (title, type) VALUES ('t', 'today')");
    await resetAppData();
    expect(one("SELECT COUNT(*) AS n FROM channels").n).toBe(0);
    expect(one("SELECT COUNT(*) AS n FROM categories").n).toBe(0);
    expect(all("SELECT id, category_id FROM vault_entries")).toEqual([
      { id: 1, category_id: null },
      { id: 2, category_id: null },
    ]);
    expect(one("SELECT value FROM settings").value).toBe("Ann");
    expect(one("SELECT COUNT(*) AS n FROM tasks").n).toBe(1);
    expect(shell.statements.filter((s) => s.startsWith("DELETE FROM")).at(-1)).toBe("DELETE FROM voicelab_session");
  });
});
