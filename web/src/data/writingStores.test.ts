import type Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getLikedIdeasByCategory, likeIdea } from "./ideas";
import { getLastRewriteSession } from "./rewriteChat";
import { deleteChannelJsonProfile, getJsonProfileContext, saveJsonProfileContext } from "./styleProfiles";
import { installSqlShell, openTestDatabase } from "./testing/sqliteShell";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;

beforeEach(() => {
  db = openTestDatabase();
  db.exec(`INSERT INTO categories (id, name) VALUES (1, 'Old'), (2, 'New');
           INSERT INTO channels (id, name, json_profile) VALUES ('c', 'Chan', '{"tone":"dry"}')`);
  shell = installSqlShell(db);
});
afterEach(() => shell.uninstall());

describe("rewrite chats, style profiles and ideas", () => {
  it("getLastRewriteSession picks the category with the newest message, with its own count", async () => {
    db.exec(`INSERT INTO rewrite_messages (category_id, role, content, created_at) VALUES
      (1, 'user', 'a', '2025-01-01 10:00:00'), (1, 'assistant', 'b', '2025-01-01 10:01:00'),
      (1, 'user', 'c', '2025-01-01 10:02:00'), (2, 'user', 'd', '2025-01-02 09:00:00')`);
    await expect(getLastRewriteSession()).resolves.toEqual({
      categoryId: 2,
      categoryName: "New",
      messageCount: 1,
      lastMessageAt: "2025-01-02 09:00:00",
    });
    db.exec("DELETE FROM rewrite_messages");
    await expect(getLastRewriteSession()).resolves.toBeNull();
  });

  it("saveJsonProfileContext twice leaves only the second material; deleting the profile keeps the channel", async () => {
    await saveJsonProfileContext("c", "s1", "s2", "s3", "p", "first");
    await saveJsonProfileContext("c", "s1", "s2", "s3", "p", "second", "other-model");
    expect(db.prepare("SELECT json_response, model_used FROM json_profile_context").all()).toEqual([
      { json_response: "second", model_used: "other-model" },
    ]);
    await deleteChannelJsonProfile("c");
    expect(db.prepare("SELECT id, json_profile FROM channels").all()).toEqual([{ id: "c", json_profile: null }]);
    await expect(getJsonProfileContext("c")).resolves.toBeNull();
  });

  it("liked ideas belong to the user who liked them", async () => {
    const idea = { title: "t", hook: "h", outline: "o", style_tag: "s" };
    await expect(likeIdea("user-a", 1, idea)).resolves.toBe(1);
    await expect(getLikedIdeasByCategory("user-a", 1)).resolves.toMatchObject([{ title: "t" }]);
    await expect(getLikedIdeasByCategory("user-b", 1)).resolves.toEqual([]);
  });
});
