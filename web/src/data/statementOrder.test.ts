import type Database from "better-sqlite3";
import { afterEach, beforeEach, expect, it } from "vitest";
import { archiveCategory, archiveChannel, unarchiveCategory, unarchiveChannel } from "./archive";
import { deleteChannel } from "./channels";
import { RESET_TABLES, resetAppData } from "./reset";
import { clearAllScriptData, deleteAllScriptsInCategory, deleteScript, unarchiveScriptJob } from "./scriptJobs";
import { deleteChannelJsonProfile, saveJsonProfileContext } from "./styleProfiles";
import { installSqlShell, openTestDatabase } from "./testing/sqliteShell";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;

beforeEach(() => {
  db = openTestDatabase();
  // One channel "c" filed under categories 1 and 2, one job with two scripts.
  db.exec(`
    INSERT INTO categories (id, name) VALUES (1, 'A'), (2, 'B');
    INSERT INTO channels (id, name) VALUES ('c', 'C');
    INSERT INTO channel_categories VALUES ('c', 1), ('c', 2);
    INSERT INTO script_jobs (id, channel_id, channel_name, category_id) VALUES (5, 'c', 'C', 1);
    INSERT INTO scripts (id, job_id, video_id, title, text, word_count) VALUES (1, 5, 'a', 't', 'x', 1), (2, 5, 'b', 't', 'x', 1);
  `);
  shell = installSqlShell(db);
});
afterEach(() => shell.uninstall());

/** "UPDATE channels", "SELECT channel_categories", ...: the verb and the first table of a statement. */
function outline(statement: string): string {
  const verb = statement.split(" ")[0];
  const table = /(?:FROM|INTO|UPDATE|EXISTS)\s+(\w+)/i.exec(statement)?.[1] ?? "?";
  return `${verb} ${table}`;
}

// The order is the contract: without transactions it says what a failure part-way leaves behind.
it.each([
  [
    "archiveChannel",
    () => archiveChannel("c"),
    [
      "UPDATE channels", "UPDATE script_jobs", "UPDATE scripts", "SELECT channel_categories",
      "UPDATE vault_entries", "UPDATE vault_entries",
      "SELECT channel_categories", "UPDATE categories", "SELECT channel_categories", "UPDATE categories",
    ],
  ],
  [
    "unarchiveChannel",
    () => unarchiveChannel("c"),
    [
      "UPDATE channels", "UPDATE script_jobs", "UPDATE scripts", "SELECT channel_categories",
      "UPDATE categories", "UPDATE categories", "UPDATE vault_entries", "UPDATE vault_entries",
    ],
  ],
  [
    "archiveCategory",
    () => archiveCategory(1),
    ["SELECT channel_categories", "UPDATE channels", "UPDATE script_jobs", "UPDATE scripts", "UPDATE vault_entries", "UPDATE categories"],
  ],
  [
    "unarchiveCategory",
    () => unarchiveCategory(1),
    ["UPDATE categories", "SELECT channel_categories", "UPDATE channels", "UPDATE script_jobs", "UPDATE scripts", "UPDATE vault_entries"],
  ],
  ["deleteChannel", () => deleteChannel("c"), ["DELETE channel_categories", "DELETE channels"]],
  ["deleteScript", () => deleteScript(1), ["SELECT scripts", "DELETE scripts", "SELECT scripts"]],
  [
    "deleteAllScriptsInCategory",
    () => deleteAllScriptsInCategory(1),
    ["SELECT scripts", "DELETE scripts", "DELETE script_jobs"],
  ],
  ["clearAllScriptData", () => clearAllScriptData(), ["SELECT scripts", "DELETE scripts", "DELETE script_jobs", "DELETE activity_log"]],
  ["unarchiveScriptJob", () => unarchiveScriptJob(5), ["UPDATE script_jobs", "UPDATE scripts"]],
  ["deleteChannelJsonProfile", () => deleteChannelJsonProfile("c"), ["UPDATE channels", "DELETE json_profile_context"]],
  [
    "saveJsonProfileContext",
    () => saveJsonProfileContext("c", "1", "2", "3", "p", "{}"),
    ["DELETE json_profile_context", "INSERT json_profile_context"],
  ],
  [
    "resetAppData",
    () => resetAppData(),
    [...RESET_TABLES.slice(0, -1).map((t) => `DELETE ${t}`), "CREATE voicelab_session", "DELETE voicelab_session"],
  ],
])("%s runs its statements in order", async (_name, operation, expected) => {
  await operation();
  expect(shell.statements.map(outline)).toEqual(expected);
});
