import type Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getAllSavedIdeas } from "./ideas";
import { getMyConnectedChannels } from "./myChannels";
import { getTasks } from "./tasks";
import { getVoiceLabSession, saveVoiceLabSession } from "./voiceLabSession";
import { installSqlShell, openTestDatabase } from "./testing/sqliteShell";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;

beforeEach(() => {
  db = openTestDatabase();
  shell = installSqlShell(db);
});
afterEach(() => shell.uninstall());

const columns = (table: string) => (db.prepare(`PRAGMA table_info(${table})`).all() as { name: string }[]).map((c) => c.name);

describe("self-migrations", () => {
  it.each([
    ["getTasks", getTasks, "tasks", "position"],
    ["getAllSavedIdeas", getAllSavedIdeas, "generated_ideas", "rewritten"],
    ["getVoiceLabSession", getVoiceLabSession, "voicelab_session", "music_start_time"],
    ["getMyConnectedChannels", getMyConnectedChannels, "my_channels", "channel_color"],
  ])("%s adds its column and succeeds again once the column exists", async (_name, operation, table, column) => {
    await operation();
    await operation();
    expect(columns(table)).toContain(column);
  });

  it("getAllSavedIdeas on a table without `rewritten` returns every idea as not rewritten", async () => {
    db.exec(`INSERT INTO categories (id, name) VALUES (1, 'K');
             INSERT INTO generated_ideas (category_id, title, hook, outline) VALUES (1, 'a', 'h', 'o')`);
    expect(await getAllSavedIdeas()).toMatchObject([{ title: "a", rewritten: false, category_name: "K" }]);
  });

  it("getVoiceLabSession completes an earlier voicelab_session and reads the new start time as 0", async () => {
    db.exec(`CREATE TABLE voicelab_session (id INTEGER PRIMARY KEY CHECK (id = 1), session_id TEXT NOT NULL,
               lines_json TEXT NOT NULL, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
             INSERT INTO voicelab_session (id, session_id, lines_json) VALUES (1, 's1', '[{"text":"hi"}]')`);
    expect(await getVoiceLabSession()).toMatchObject({
      session_id: "s1",
      lines: [{ text: "hi" }],
      voice_volume: 100,
      music_volume_db: -20,
      music_start_time: 0,
    });
  });

  it("saveVoiceLabSession keeps the one row and a session with unreadable lines reads as none", async () => {
    await saveVoiceLabSession("s1", [1]);
    await saveVoiceLabSession("s2", [2], 80, "/m.mp3", -10, 1.5);
    expect(db.prepare("SELECT id, session_id, lines_json, music_start_time FROM voicelab_session").all()).toEqual([
      { id: 1, session_id: "s2", lines_json: "[2]", music_start_time: 1.5 },
    ]);
    db.exec("UPDATE voicelab_session SET lines_json = 'not json'");
    await expect(getVoiceLabSession()).resolves.toBeNull();
  });
});
