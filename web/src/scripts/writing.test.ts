import type Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getLikedIdeasByCategory, likeIdea } from "../data";
import { installSqlShell, openTestDatabase } from "../data/testing/sqliteShell";
import { firstChars, loadStoredIdeas, requestIdeas, sampleSummaries, IDEATION_KEYS } from "./ideation";
import { buildProfilePrompt, loadProfileSamples, storeStyleProfile } from "./styleProfile";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
const commandArgs: Record<string, Record<string, unknown>[]> = {};

/** n scripts of the channel in one batch each; batch i is i minutes newer than batch i - 1. */
function seedScripts(channelId: string, categoryId: number, n: number) {
  db.prepare("INSERT OR IGNORE INTO channels (id, name) VALUES (?, ?)").run(channelId, `Channel ${channelId}`);
  for (let i = 1; i <= n; i++) {
    const job = db
      .prepare("INSERT INTO script_jobs (channel_id, channel_name, category_id, created_at) VALUES (?, ?, ?, ?)")
      .run(channelId, `Channel ${channelId}`, categoryId, `2026-12-01 10:${String(i).padStart(2, "0")}:00`);
    db.prepare("INSERT INTO scripts (job_id, video_id, title, text, word_count, status) VALUES (?, ?, ?, ?, 3, 'scraped')").run(
      job.lastInsertRowid,
      `vid${i}`,
      `Title ${i}`,
      `Text of script ${i}.`,
    );
  }
}

beforeEach(() => {
  db = openTestDatabase();
  db.exec("INSERT INTO categories (id, name) VALUES (1, 'Space'), (2, 'Cooking')");
  for (const key of Object.keys(commandArgs)) delete commandArgs[key];
  const record = (name: string, answer: unknown) => (args: Record<string, unknown>) => {
    (commandArgs[name] ??= []).push(args);
    return answer;
  };
  shell = installSqlShell(db, {
    generate_ideas_with_claude: record("generate_ideas_with_claude", [{ title: "T", hook: "H", outline: "O", style_tag: "Fact" }]),
    generate_style_profile: record("generate_style_profile", '{"tone":"dry"}'),
  });
});
afterEach(() => shell.uninstall());

describe("idea sample", () => {
  it.each([
    [3, 3],
    [20, 8],
  ])("%i scripts give %i summaries from different scripts", (n, expected) => {
    const scripts = Array.from({ length: n }, (_, i) => ({ title: `T${i}`, text: `text ${i}` }));
    const summaries = sampleSummaries(scripts);
    expect(summaries).toHaveLength(expected);
    expect(new Set(summaries.map((s) => s.title)).size).toBe(expected);
  });

  it("keeps a short text whole and never cuts a character outside the BMP", () => {
    expect(firstChars("x".repeat(150), 200)).toHaveLength(150);
    const text = `${"a".repeat(199)}😀tail`;
    const preview = sampleSummaries([{ title: "t", text }])[0].preview;
    expect(preview).toBe(`${"a".repeat(199)}😀`);
    expect(Array.from(preview)).toHaveLength(200);
  });

  it("reads a stored idea list that is not JSON as an empty list", () => {
    localStorage.setItem(IDEATION_KEYS.ideas, "{not json");
    expect(loadStoredIdeas()).toEqual([]);
    localStorage.removeItem(IDEATION_KEYS.ideas);
  });
});

describe("requestIdeas", () => {
  const request = { token: "tok", categoryId: 1, categoryName: "Space", language: "Spanish" };

  it("leaves likedIdeas out without likes and carries them after a like in the category", async () => {
    seedScripts("UCa", 1, 3);
    await requestIdeas({ ...request, liked: await getLikedIdeasByCategory("user-1", 1) });
    const first = commandArgs.generate_ideas_with_claude[0];
    expect(first).not.toHaveProperty("likedIdeas");
    expect(first).toMatchObject({ authToken: "tok", categoryName: "Space", language: "Spanish" });
    expect(first.scriptSummaries).toHaveLength(3);

    const idea = { title: "Liked", hook: "h", outline: "o", style_tag: "Story" };
    await likeIdea("user-1", 1, idea);
    await likeIdea("user-2", 1, { ...idea, title: "Someone else's" });
    await requestIdeas({ ...request, liked: await getLikedIdeasByCategory("user-1", 1) });
    expect(commandArgs.generate_ideas_with_claude[1].likedIdeas).toEqual([idea]);
  });
});

describe("style profile record", () => {
  it.each([
    [1, 1],
    [3, 3],
    [12, 10],
  ])("a channel with %i scripts: %i samples, newest batch first, three kept in the record", async (n, samples) => {
    seedScripts("UCp", 1, n);
    const texts = await loadProfileSamples("UCp");
    expect(texts).toHaveLength(samples);
    expect(texts[0]).toBe(`Text of script ${n}.`);

    await storeStyleProfile({ token: "tok", channel: { id: "UCp", name: "Prof" }, samples: texts, categoryId: 1, regenerated: false });
    expect(commandArgs.generate_style_profile[0]).toEqual({ authToken: "tok", scripts: texts });

    const record = db.prepare("SELECT * FROM json_profile_context WHERE channel_id = 'UCp'").all() as Record<string, string>[];
    expect(record).toHaveLength(1);
    expect([record[0].script1_text, record[0].script2_text, record[0].script3_text]).toEqual([
      texts[0],
      texts[1] ?? "",
      texts[2] ?? "",
    ]);
    expect(record[0].model_used).toBe("claude-sonnet-4-6");
    expect(record[0].json_response).toBe('{"tone":"dry"}');
    expect(record[0].prompt_used).toBe(buildProfilePrompt(texts));
    expect(record[0].prompt_used.split("\n")[0]).toBe(
      `Analyze these ${samples} YouTube Short scripts from the same creator and create a JSON style profile.`,
    );
    expect(record[0].prompt_used).toContain(`SCRIPT ${samples}:\n${texts[samples - 1]}\n\nCreate a detailed JSON profile`);

    const profile = db.prepare("SELECT json_profile FROM channels WHERE id = 'UCp'").get() as { json_profile: string };
    expect(profile.json_profile).toBe('{"tone":"dry"}');
    expect(db.prepare("SELECT activity_type, description, category_id, channel_name, script_count, reference_id, reference_type FROM activity_log").all()).toEqual([
      {
        activity_type: "json_profile",
        description: `JSON Profile created for Prof (using ${samples} scraped scripts)`,
        category_id: 1,
        channel_name: "Prof",
        script_count: null,
        reference_id: "UCp",
        reference_type: "channel",
      },
    ]);
  });

  it("the prompt record separates the sample blocks by one empty line", () => {
    const prompt = buildProfilePrompt(["one", "two"]);
    expect(prompt).toContain("\n\nSCRIPT 1:\none\n\nSCRIPT 2:\ntwo\n\n");
    expect(prompt.endsWith("7. Call-to-action patterns\n\nOutput ONLY valid JSON with no markdown formatting.")).toBe(true);
  });
});
