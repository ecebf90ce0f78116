import { describe, expect, it } from "vitest";
import {
  ASSISTANT_SUGGESTIONS,
  availableSuggestions,
  chipOrder,
  comparisonPrompt,
  dateRange,
  growthDiagnosisPrompt,
  hookPrompt,
  parseLastShown,
  pickSuggestions,
  shuffleArray,
  videoBlocks,
} from "./suggestions";

/** A seeded source: the same sequence on every run. */
function seeded(seed = 42) {
  let s = seed;
  return () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
}

const ids = (list: { id: string }[]) => list.map((s) => s.id);

describe("availability and pick", () => {
  it.each([
    [0, 4],
    [1, 8],
    [2, 9],
    [3, 9],
  ])("%d connected channels → %d suggestions", (n, count) => {
    const available = availableSuggestions(n);
    expect(available).toHaveLength(count);
    const pick = pickSuggestions(available, [], 3, seeded());
    expect(pick).toHaveLength(3);
    expect(new Set(ids(pick)).size).toBe(3);
    for (const s of pick) expect(available).toContain(s);
  });

  it("puts the ones shown last time last", () => {
    const available = availableSuggestions(2);
    for (let seed = 1; seed < 20; seed++) {
      const last = ids(pickSuggestions(available, [], 3, seeded(seed)));
      const next = ids(pickSuggestions(available, last, 3, seeded(seed + 100)));
      expect(next.filter((id) => last.includes(id))).toEqual([]);
    }
    // with four available and three shown, the fresh one comes first and two shown ones follow
    const four = availableSuggestions(0);
    const pick = ids(pickSuggestions(four, ["help_write_script", "give_hook", "what_post_this_week"], 3, seeded()));
    expect(pick[0]).toBe("trending_niches");
  });

  it("pads three or fewer from the table's start, repeats allowed", () => {
    const two = ASSISTANT_SUGGESTIONS.slice(3, 5);
    const pick = pickSuggestions(two, [], 3, seeded());
    expect(pick).toHaveLength(3);
    expect(pick[2]).toBe(two[0]);
    expect(pickSuggestions([], [], 3, seeded())).toEqual([]);
  });

  it("shuffles with the given source and leaves the input alone", () => {
    const input = [1, 2, 3, 4, 5];
    const a = shuffleArray(input, seeded(7));
    expect(shuffleArray(input, seeded(7))).toEqual(a);
    expect([...a].sort()).toEqual(input);
    expect(input).toEqual([1, 2, 3, 4, 5]);
    expect(shuffleArray(input, () => 0.999)).toEqual(input);
  });

  it.each([
    [null, []],
    ["not json", []],
    ['{"a":1}', []],
    ['["give_hook", 3, "trending_niches"]', ["give_hook", "trending_niches"]],
  ])("last shown %s", (value, expected) => {
    expect(parseLastShown(value)).toEqual(expected);
  });

  it("orders three chips by label length", () => {
    const three = [ASSISTANT_SUGGESTIONS[2], ASSISTANT_SUGGESTIONS[3], ASSISTANT_SUGGESTIONS[8]];
    expect(chipOrder(three).map((s) => s.label)).toEqual([
      "Help me write a script",
      "What niches are trending?",
      "Analyse last 5 Shorts for patterns",
    ]);
  });
});

describe("prompts", () => {
  it("cuts a 1,600-character transcript to 1,500 and numbers the blocks", () => {
    const long = "x".repeat(1600);
    const text = videoBlocks([
      { title: "First", text: long },
      { title: "Second", text: "short" },
    ]);
    expect(text).toBe(`\nVIDEO 1: "First"\n---\n${"x".repeat(1500)}...\n\n\n\nVIDEO 2: "Second"\n---\nshort\n`);
  });

  it("compares channel blocks of every kind", () => {
    const prompt = comparisonPrompt([
      {
        kind: "data",
        name: "Alpha",
        subscribers: null,
        videos: [
          { video_id: "v1", title: "Big", thumbnail: "", views: 1000, watch_time_minutes: 0, average_view_duration: 0 },
          { video_id: "v2", title: "Small", thumbnail: "", views: 1, watch_time_minutes: 0, average_view_duration: 0 },
        ],
      },
      { kind: "noAccess", name: "Beta" },
    ]);
    expect(prompt).toContain(
      'Compare these channels:\n\n\nChannel: Alpha\n- Subscribers: Unknown\n- Videos in last 30 days: 2\n- Total views (30d): 1,001\n- Average views per video: 501\n- Top video: "Big" (1,000 views)\n\nChannel: Beta\n- Analytics not available (URL-based channel)\n\nProvide a direct comparison:',
    );
    expect(comparisonPrompt([{ kind: "data", name: "E", subscribers: 5, videos: [] }])).toContain(
      '- Average views per video: 0\n- Top video: "N/A" (0 views)',
    );
  });

  it("growth diagnosis reports empty answers as Unknown", () => {
    const prompt = growthDiagnosisPrompt({ howLong: "", perWeek: "3", niche: "cooking" }, 1200, []);
    expect(prompt).toContain("- How long posting: Unknown\n- Posts per week: 3\n- Niche: cooking\n\nChannel stats:\n- Subscribers: 1,200\n- Videos in last 90 days: 0\n- Avg views: 0");
  });

  it("hook prompt mentions the channel style only with a channel", () => {
    expect(hookPrompt("dogs", true)).toContain("\n\nConsider their channel style when crafting these hooks.\n\n");
    expect(hookPrompt("dogs", false)).toContain("watch\n\n\n\nFormat");
  });

  it("uses UTC dates", () => {
    expect(dateRange(90, new Date("2026-03-31T23:30:00Z"))).toEqual({ startDate: "2025-12-31", endDate: "2026-03-31" });
    expect(dateRange(30, new Date("2026-03-01T00:10:00Z"))).toEqual({ startDate: "2026-01-30", endDate: "2026-03-01" });
  });
});
