import type { SupabaseClient } from "@supabase/supabase-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setAuthClientForTests } from "../platform/authClient";
import {
  FALLBACK_TRENDING_NICHES,
  fetchNiches,
  fetchTrendingNiches,
  loadTrendingNicheList,
  normalizeNiche,
} from "./niches";

const NOW = new Date("2026-03-10T12:00:00.000Z");

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  setAuthClientForTests(null);
});

describe("normalizeNiche", () => {
  it("fills defaults for missing, empty and unknown values", () => {
    const n = normalizeNiche({ heat: "hot", estimated_views_28d: "lots", example_hooks: "one", reference_channels: {} });
    expect(n).toEqual({
      id: "",
      name: "Untitled Niche",
      category: "Uncategorized",
      heat: "stable",
      competition: "medium",
      estimated_views_28d: 0,
      content_style: "voiceover",
      description: "",
      how_to_start: "",
      idea_sources: "{}",
      example_hooks: [],
      reference_channels: null,
      posting_frequency: "3-5 per week",
      publish_date: NOW.toISOString(),
      created_at: NOW.toISOString(),
    });
  });

  it("keeps valid values and converts numbers", () => {
    const channels = [{ name: "A", url: "https://www.youtube.com/@a", subscribers: "1.2M" }];
    const n = normalizeNiche({
      id: "n1",
      name: "History",
      heat: "exploding",
      competition: "low",
      estimated_views_28d: "18400000",
      example_hooks: ["hook"],
      reference_channels: channels,
      publish_date: "2026-03-01T00:00:00+00:00",
    });
    expect(n).toMatchObject({
      id: "n1",
      name: "History",
      heat: "exploding",
      competition: "low",
      estimated_views_28d: 18400000,
      example_hooks: ["hook"],
      reference_channels: channels,
      publish_date: "2026-03-01T00:00:00+00:00",
    });
  });

  it("turns idea sources given as an object or as text into the same JSON text", () => {
    const sources = { subreddits: ["a", "b"], hashtags: ["c"] };
    const fromObject = normalizeNiche({ idea_sources: sources }).idea_sources;
    const fromText = normalizeNiche({ idea_sources: JSON.stringify(sources) }).idea_sources;
    expect(JSON.parse(fromObject)).toEqual(sources);
    expect(JSON.parse(fromText)).toEqual(sources);
  });
});

describe("loadTrendingNicheList", () => {
  const URL = "https://files.example/trending.json";
  const answer = (status: number, body: unknown) =>
    vi.fn(async () => new Response(typeof body === "string" ? body : JSON.stringify(body), { status }));
  const entries = [{ name: "Cozy Games", description: "Relaxing games" }];

  it.each([
    ["an array", answer(200, entries), entries],
    ["an object", answer(200, { name: "x", description: "y" }), FALLBACK_TRENDING_NICHES],
    ["a 500", answer(500, entries), FALLBACK_TRENDING_NICHES],
    ["a body that is not JSON", answer(200, "<html>"), FALLBACK_TRENDING_NICHES],
    ["entries without a text name", answer(200, [{ description: "d" }, { name: 5, description: "d" }]), FALLBACK_TRENDING_NICHES],
    [
      "a mix",
      answer(200, [{ description: "no name" }, ...entries]),
      entries,
    ],
  ])("%s", async (_label, fetchImpl, expected) => {
    expect(await loadTrendingNicheList(URL, fetchImpl as unknown as typeof fetch)).toEqual(expected);
    expect(fetchImpl).toHaveBeenCalledWith(URL);
  });

  it("falls back on a network failure and makes no request without an address", async () => {
    const failing = vi.fn(async () => {
      throw new TypeError("Failed to fetch");
    });
    expect(await loadTrendingNicheList(URL, failing as unknown as typeof fetch)).toEqual(FALLBACK_TRENDING_NICHES);
    const unused = vi.fn();
    expect(await loadTrendingNicheList(undefined, unused as unknown as typeof fetch)).toEqual(FALLBACK_TRENDING_NICHES);
    expect(unused).not.toHaveBeenCalled();
    expect(FALLBACK_TRENDING_NICHES.map((n) => n.name)).toEqual([
      "AI & Automation",
      "Personal Finance",
      "Health & Fitness",
      "True Crime",
      "Gaming",
    ]);
  });
});

/** A stand-in for the hosted client that records the query and answers `result`. */
function fakeClient(result: { data: unknown; error: unknown } | Error) {
  const calls: unknown[][] = [];
  const builder: Record<string, unknown> = {};
  for (const op of ["select", "lte", "eq", "order"]) {
    builder[op] = (...args: unknown[]) => {
      calls.push([op, ...args]);
      return builder;
    };
  }
  builder.then = (resolve: (v: unknown) => unknown, reject: (e: unknown) => unknown) =>
    result instanceof Error ? reject(result) : resolve(result);
  const client = {
    from: (table: string) => {
      calls.push(["from", table]);
      return builder;
    },
  };
  setAuthClientForTests(client as unknown as SupabaseClient);
  return calls;
}

describe("catalogue queries", () => {
  it("reads published niches newest first and normalises them", async () => {
    const calls = fakeClient({ data: [{ id: "a", heat: "hot" }], error: null });
    const niches = await fetchNiches();
    expect(calls).toEqual([
      ["from", "niches"],
      ["select", "*"],
      ["lte", "publish_date", NOW.toISOString()],
      ["order", "publish_date", { ascending: false }],
    ]);
    expect(niches.map((n) => [n.id, n.heat])).toEqual([["a", "stable"]]);
  });

  it.each([
    ["a service error", { data: null, error: { message: "denied" } }, "Error fetching niches:"],
    ["an exception", new Error("offline"), "Failed to fetch niches:"],
  ])("answers no niches on %s", async (_label, result, logged) => {
    fakeClient(result);
    expect(await fetchNiches()).toEqual([]);
    expect(console.error).toHaveBeenCalledWith(logged, expect.anything());
  });

  it("reads active trending niches by priority and rejects on a service error", async () => {
    const calls = fakeClient({ data: [{ id: "t" }], error: null });
    expect(await fetchTrendingNiches()).toEqual([{ id: "t" }]);
    expect(calls.slice(1)).toEqual([
      ["select", "*"],
      ["eq", "active", true],
      ["order", "priority", { ascending: false }],
      ["order", "created_at", { ascending: false }],
    ]);
    fakeClient({ data: null, error: { message: "denied" } });
    await expect(fetchTrendingNiches()).rejects.toEqual({ message: "denied" });
  });
});
