import { describe, expect, it } from "vitest";
import type { VaultEntryRow } from "../data";
import { boxesIntersect, createdMs, deleteQuestion, filterAndSort, relativeAge, vaultStats, wordCount } from "./vaultMath";

const NOW = Date.UTC(2026, 5, 15, 12, 0, 0);
const ago = (minutes: number) => new Date(NOW - minutes * 60_000).toISOString().slice(0, 19).replace("T", " ");

let nextId = 1;
const entry = (over: Partial<VaultEntryRow> = {}): VaultEntryRow => ({
  id: nextId++,
  title: "Untitled",
  script_text: "",
  audio_filename: null,
  channel_name: null,
  category_id: null,
  created_at: ago(10),
  archived: 0,
  posted: 0,
  audio_duration: 0,
  edited: 0,
  ...over,
});

describe("relativeAge", () => {
  it.each([
    [0, "0m ago"],
    [59, "59m ago"],
    [90, "1h ago"],
    [23 * 60 + 59, "23h ago"],
    [24 * 60, "1d ago"],
    [29 * 1440, "29d ago"],
    [45 * 1440, "1mo ago"],
    [61 * 1440, "2mo ago"],
  ])("%i minutes ago reads %s", (minutes, text) => {
    expect(relativeAge(NOW - minutes * 60_000, NOW)).toBe(text);
  });

  it("reads created_at as UTC", () => {
    expect(createdMs({ created_at: "2026-06-15 10:30:00" })).toBe(Date.UTC(2026, 5, 15, 10, 30));
    expect(relativeAge(createdMs({ created_at: ago(90) }), NOW)).toBe("1h ago");
  });
});

describe("vaultStats", () => {
  const categories = [
    { id: 1, name: "A", color: null },
    { id: 2, name: "B", color: null },
  ];

  it("on a tie the category met first is Most Used", () => {
    const list = [1, 2, 2, 1, 1, 2].map((c) => entry({ category_id: c }));
    expect(vaultStats(list, categories, NOW).mostUsed).toBe("A");
    expect(vaultStats(list.slice(1), categories, NOW).mostUsed).toBe("B");
  });

  it.each([
    ["no entries", [], { total: 0, withAudio: 0, mostUsed: "None", lastAdded: "Never" }],
    [
      "uncategorised entries and an unknown category",
      [entry({ created_at: ago(90), audio_filename: "/v/vault_1.mp3" }), entry({ category_id: 9, created_at: ago(45 * 1440) })],
      { total: 2, withAudio: 1, mostUsed: "Unknown", lastAdded: "1h ago" },
    ],
  ])("%s", (_name, list, stats) => {
    expect(vaultStats(list as VaultEntryRow[], categories, NOW)).toEqual(stats);
  });
});

describe("filterAndSort", () => {
  const story = entry({ title: "The Story", script_text: "a hook that lands", created_at: ago(5), category_id: 1 });
  const plain = entry({ title: "Another story", script_text: "no catch here", created_at: ago(50) });
  const apple = entry({ title: "apple", script_text: "hook and story", created_at: ago(500), category_id: 2 });
  const all = [plain, story, apple];

  it.each([
    ["every term must appear in title or script", { search: "  HOOK story ", category: "all", sort: "newest" }, [story, apple]],
    ["newest first by created_at", { search: "", category: "all", sort: "newest" }, [story, plain, apple]],
    ["oldest first", { search: "", category: "all", sort: "oldest" }, [apple, plain, story]],
    ["alphabetical, locale-aware", { search: "", category: "all", sort: "alphabetical" }, [plain, apple, story]],
    ["one category", { search: "", category: 2, sort: "newest" }, [apple]],
    ["uncategorised", { search: "", category: "uncategorized", sort: "newest" }, [plain]],
  ] as const)("%s", (_name, options, expected) => {
    expect(filterAndSort(all, options)).toEqual(expected);
  });
});

describe("helpers", () => {
  it.each([
    ["", 0],
    ["  one  two\nthree\t", 3],
  ])("wordCount(%j) = %i", (text, n) => expect(wordCount(text)).toBe(n));

  it("boxes that touch intersect", () => {
    const a = { left: 0, top: 0, right: 10, bottom: 10 };
    expect(boxesIntersect(a, { left: 10, top: 10, right: 20, bottom: 20 })).toBe(true);
    expect(boxesIntersect(a, { left: 10.5, top: 0, right: 20, bottom: 10 })).toBe(false);
  });

  it.each([
    [[{ title: "T", audio_filename: null }], "Delete Entry?", 'Are you sure you want to delete "T"?'],
    [[{ title: "T", audio_filename: "/v/a.mp3" }], "Delete Entry?", 'Are you sure you want to delete "T"? The audio file will also be deleted.'],
    [
      [{ title: "A", audio_filename: null }, { title: "B", audio_filename: "/v/b.mp3" }],
      "Delete 2 Entries?",
      "Are you sure you want to delete 2 entries? Their audio files will also be deleted.",
    ],
  ])("delete question %#", (entries, title, message) => {
    expect(deleteQuestion(entries)).toEqual({ title, message });
  });
});
