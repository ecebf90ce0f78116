import { describe, expect, it, vi } from "vitest";
import { normalizeNiche } from "../data/niches";
import { formatCount } from "../shell/widgets/utils";
import {
  buildCustomNichePrompt,
  buildNicheAnalysisPrompt,
  categoryGradientClass,
  categoryGradientRules,
  categoryGradients,
  CHANNEL_FIGURES,
  filterAndSortNiches,
  NICHE_FIGURES,
  nicheAngleStyle,
  openableChannelUrl,
  parseNicheSuggestions,
  parseYouTubeChannelUrl,
  sumReferenceSubscribers,
} from "./nicheLogic";

describe("parseYouTubeChannelUrl", () => {
  it.each([
    ["https://www.youtube.com/channel/UCabc_-123", { type: "id", value: "UCabc_-123" }],
    ["youtube.com/@some.handle-1/", { type: "handle", value: "some.handle-1" }],
    ["  http://youtube.com/C/CustomName  ", { type: "custom", value: "CustomName" }],
    ["https://youtube.com/User/legacy_user/videos", { type: "custom", value: "legacy_user" }],
    ["https://youtube.com/someName", { type: "custom", value: "someName" }],
    ["https://youtube.com/watch", null],
    ["https://youtube.com/Shorts", null],
    ["https://youtube.com/ab", null],
    ["https://youtube.com/1abc", null],
    ["https://youtube.com/a/b", null],
    ["https://youtube.com/channel/XYnotanid", null],
    ["http://[bad", null],
  ])("%s", (text, expected) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(parseYouTubeChannelUrl(text)).toEqual(expected);
  });
});

describe("openableChannelUrl (only https YouTube pages reach the system browser)", () => {
  it.each([
    ["https://www.youtube.com/@a", "https://www.youtube.com/@a"],
    ["youtube.com/@a", "https://youtube.com/@a"],
    ["https://m.youtube.com/c/x", "https://m.youtube.com/c/x"],
    ["http://www.youtube.com/@a", null],
    ["https://youtube.com.evil.example/@a", null],
    ["https://evil.example/youtube.com", null],
    ["javascript:alert(1)", null],
    ["https://user@youtube.com/@a", null],
    ["", null],
  ])("%s", (text, expected) => {
    expect(openableChannelUrl(text)).toBe(expected);
  });
});

describe("parseNicheSuggestions", () => {
  it("reads the array between the first [ and the last ], at most eight, with defaults", () => {
    const ideas = Array.from({ length: 10 }, (_, i) => ({ name: `Idea ${i}`, description: "d", angle: "Mashup" }));
    ideas[1] = { title: "From title", category: "Different Format" } as never;
    ideas[2] = {} as never;
    const reply = `Sure! Here you go:\n${JSON.stringify(ideas, null, 2)}\nHope [this] helps`;
    // the trailing "[this]" makes the slice invalid JSON: nothing usable
    expect(parseNicheSuggestions(reply)).toEqual([]);
    const parsed = parseNicheSuggestions(`Sure:\n${JSON.stringify(ideas)}\nEnjoy.`);
    expect(parsed).toHaveLength(8);
    expect(parsed[1]).toEqual({ name: "From title", description: "", angle: "Different Format" });
    expect(parsed[2]).toEqual({ name: "Untitled", description: "", angle: "Variation" });
  });

  it.each([["no brackets"], ["[not json]"], ['{"list": "]["}']])("%s → empty", (reply) => {
    expect(parseNicheSuggestions(reply)).toEqual([]);
  });
});

describe("nicheAngleStyle", () => {
  it.each([
    ["Different Emotion (nostalgia)", "Different Emotion"],
    ["mashup", "Mashup"],
    ["different subject / different format", "Different Subject"],
    ["Something else", "Variation"],
    ["", "Variation"],
  ])("%s → %s", (angle, name) => {
    expect(nicheAngleStyle(angle).name).toBe(name);
  });
});

describe("category gradients", () => {
  // names of Object's own properties once crashed the card: they are categories like any other
  it.each([
    ["Gaming", "#a78bfa", true],
    ["Travel", "#38bdf8", true],
    ["Pottery", "#94a3b8", false],
    ["constructor", "#94a3b8", false],
    ["__proto__", "#94a3b8", false],
  ])("%s", (category, hue, hued) => {
    expect(categoryGradients(category).strong).toContain(hue);
    const classes = categoryGradientClass(category).split(" ");
    expect(classes[0]).toBe("niche-hue");
    expect(classes.length).toBe(hued ? 2 : 1);
    // the class's rule carries the category's gradients, and comes after the shared default
    const rules = categoryGradientRules().split("\n");
    const own = rules.findIndex((r) => r.startsWith(`.${classes[classes.length - 1]} {`));
    expect(rules[own]).toContain(`--niche-strong: ${categoryGradients(category).strong};`);
    expect(rules[own]).toContain(`--niche-light: ${categoryGradients(category).light};`);
    if (hued) expect(own).toBeGreaterThan(0);
  });
});

describe("count formats", () => {
  it.each([
    [999, "999", "999"],
    [1000, "1.0K", "1K"],
    [1500, "1.5K", "1.5K"],
    [2_000_000, "2.0M", "2M"],
    [2_345_678, "2.3M", "2.3M"],
    [1_500_000_000, "1.5B", "1500M"],
  ])("%d", (n, channel, niche) => {
    expect(formatCount(n, CHANNEL_FIGURES)).toBe(channel);
    expect(formatCount(n, NICHE_FIGURES)).toBe(niche);
  });
});

describe("sumReferenceSubscribers", () => {
  it("prefers live figures, reads suffixes in any case and skips unreadable texts", () => {
    const channels = [
      { name: "a", url: "u1", subscribers: "10K" },
      { name: "b", url: "u2", subscribers: "1.5m" },
      { name: "c", url: "u3", subscribers: "lots" },
      { name: "d", url: "u4" },
      { name: "e", url: "u5", subscribers: "2b" },
    ];
    expect(sumReferenceSubscribers(channels, {})).toBe(10_000 + 1_500_000 + 2_000_000_000);
    expect(sumReferenceSubscribers(channels, { u1: { subscriberCount: "20.0K" }, u3: { subscriberCount: "500" } })).toBe(
      20_000 + 1_500_000 + 500 + 2_000_000_000,
    );
  });
});

const sample = normalizeNiche({
  id: "n1",
  name: "Cozy Builds",
  category: "Gaming",
  content_style: "gameplay",
  description: "Relaxing builds",
  how_to_start: "Record a build\nAdd music",
  example_hooks: ["I built this in 10 minutes", "Wait for the end"],
  idea_sources: { subreddits: ["Minecraft"], hashtags: ["cozy"], accounts: ["builder"], websites: ["x.com"] },
  reference_channels: [{ name: "Builder One", url: "https://youtube.com/@b1" }],
});

describe("prompts", () => {
  it("analysis prompt carries the niche's hooks, sources and channels, and the JSON sample", () => {
    const prompt = buildNicheAnalysisPrompt(sample);
    expect(prompt).toContain('generate 8 creative "bent" variations that could work just as well.\n\n## Niche Analysis\n\n**Niche Name:** Cozy Builds\n**Category:** Gaming');
    expect(prompt).toContain('**Example Hooks (what makes viewers click):**\n1. "I built this in 10 minutes"\n2. "Wait for the end"');
    expect(prompt).toContain("**How creators make these videos:**\nRecord a build\nAdd music");
    expect(prompt).toContain("**Where creators find ideas:**\nSubreddits: r/Minecraft\nHashtags: #cozy\nAccounts: @builder\n\n");
    expect(prompt).not.toContain("x.com");
    expect(prompt).toContain("**Successful channels in this niche:**\n- Builder One\n\n## Your Task");
    expect(prompt).toContain('    "description": "Why this works + how to execute it (2-3 sentences)",');
    expect(prompt).toContain('"angle": "Different Subject" | "Different Format" | "Different Emotion" | "Different Audience" | "Mashup"');
    expect(prompt.endsWith("how to transfer those to new topics.")).toBe(true);
  });

  it("analysis prompt leaves out the blocks a niche does not have", () => {
    const bare = normalizeNiche({ id: "n2", name: "Bare", idea_sources: "not json" });
    const prompt = buildNicheAnalysisPrompt(bare);
    for (const absent of ["Example Hooks", "How creators", "Where creators", "Successful channels"]) {
      expect(prompt).not.toContain(absent);
    }
  });

  it("custom prompt quotes the text", () => {
    const prompt = buildCustomNichePrompt("Dogs: wholesome");
    expect(prompt.startsWith('You are an expert YouTube Shorts strategist. Generate 8 creative "bent" variations of this niche:\n\n"Dogs: wholesome"\n\nFor each variation')).toBe(true);
    expect(prompt).toContain("Return ONLY a JSON array:\n[\n  {\n");
    expect(prompt).toContain('"description": "Why this works + how to execute (2-3 sentences)"');
  });
});

describe("filterAndSortNiches", () => {
  const row = (id: string, competition: string, date: string, views: number, heat = "rising") =>
    normalizeNiche({ id, competition, heat, publish_date: date, estimated_views_28d: views, category: id.startsWith("g") ? "Gaming" : "Food" });
  const list = [
    row("g1", "high", "2026-01-03", 10),
    row("f1", "low", "2026-01-01", 30),
    row("g2", "medium", "2026-01-02", 20, "stable"),
    row("f2", "low", "2026-01-04", 5),
  ];
  const ids = (niches: { id: string }[]) => niches.map((n) => n.id);
  const none = { category: "", heat: "", competition: "" };

  it.each([
    ["newest", ["f2", "g1", "g2", "f1"]],
    ["most_views", ["f1", "g2", "g1", "f2"]],
    ["competition", ["f1", "f2", "g2", "g1"]],
  ] as const)("sorts by %s (ties keep the catalogue order)", (sort, expected) => {
    expect(ids(filterAndSortNiches(list, { ...none, sort }))).toEqual(expected);
  });

  it("combines filters", () => {
    expect(ids(filterAndSortNiches(list, { ...none, category: "Gaming", sort: "newest" }))).toEqual(["g1", "g2"]);
    expect(ids(filterAndSortNiches(list, { category: "Gaming", heat: "stable", competition: "", sort: "newest" }))).toEqual(["g2"]);
    expect(ids(filterAndSortNiches(list, { ...none, competition: "low", category: "Gaming", sort: "newest" }))).toEqual([]);
  });
});
