import { describe, expect, it, vi } from "vitest";
import type { ConnectedChannel, CountryStat, TopVideo, TrafficSourceStat } from "../../data";
import {
  changeBatcher,
  coalescedCacheReads,
  ensureAccessToken,
  loadAnalytics,
  settleReportParts,
  type LoadDeps,
  type LoadSink,
} from "./myChannelsLoad";
import { EMPTY_ANALYTICS, zeroPoint, type CacheKind, type RangeKey } from "./myChannelsMath";

const NOW = Date.parse("2024-05-10T10:00:00Z");
const NOW_S = NOW / 1000;

const channel = (extra: Partial<ConnectedChannel> = {}): ConnectedChannel => ({
  id: "UCme",
  name: "Me",
  profile_picture: null,
  subscriber_count: 1,
  refresh_token: "rt",
  access_token: "at-old",
  token_expires_at: NOW_S + 3600,
  connected_at: "2024-01-01 00:00:00",
  channel_color: null,
  is_oauth: true,
  ...extra,
});

/** A data layer in memory: a cache map, answers per report, and a record of every call. */
function fakeDeps(over: Partial<LoadDeps> = {}) {
  const cache = new Map<string, unknown>();
  const staleKeys = new Set<string>();
  const fetched: string[] = [];
  const report =
    <T,>(kind: string, value: T) =>
    async (_t: string, _c: string, start: string, end: string): Promise<T> => {
      fetched.push(`${kind} ${start}..${end}`);
      return value;
    };
  const deps: LoadDeps = {
    now: () => NOW,
    readCache: async (_id, keys) =>
      keys.map((key) => (cache.has(key) ? { value: cache.get(key), cachedAt: staleKeys.has(key) ? NOW - 25 * 3600 * 1000 : NOW - 3600 * 1000 } : null)),
    cache: async (_id, entries) => {
      for (const [key, value] of entries) cache.set(key, value);
    },
    refreshToken: vi.fn(async () => ({ access_token: "at-new", refresh_token: "rt", expires_at: NOW_S + 3600 })),
    storeToken: vi.fn(async () => undefined),
    reports: {
      analytics: report("analytics", { ...EMPTY_ANALYTICS, views: 10 }),
      timeseries: report("timeseries", [{ ...zeroPoint("2024-05-03"), views: 10 }]),
      topvideos: report<TopVideo[]>("topvideos", []),
      countries: report<CountryStat[]>("countries", []),
      traffic: report<TrafficSourceStat[]>("traffic", []),
    },
    sessionToken: "session",
    recordStats: vi.fn(async () => undefined),
    statsHistory: vi.fn(async () => []),
    toDailyViews: (rows) => rows.map((r) => ({ date: r.date, views_delta: r.views_delta, subscriber_delta: r.subs_delta })),
    ...over,
  };
  return { deps, cache, staleKeys, fetched };
}

function sink(isCurrent: () => boolean = () => true) {
  const shown: [CacheKind, unknown][] = [];
  const cached: boolean[] = [];
  const s: LoadSink & { shown: typeof shown; cached: boolean[]; loading: boolean; errors: unknown; failure: unknown } = {
    shown,
    cached,
    loading: false,
    errors: undefined,
    failure: undefined,
    isCurrent,
    show: (kind, value, fromCache) => {
      shown.push([kind, value]);
      cached.push(fromCache);
    },
    setPanelErrors: (e) => {
      s.errors = e;
    },
    setFailure: (f) => {
      s.failure = f;
    },
    enterLoading: () => {
      s.loading = true;
    },
    tokenRefreshed: () => undefined,
  };
  return s;
}

describe("ensureAccessToken", () => {
  it.each([
    ["expiring in 299 s is refreshed", channel({ token_expires_at: NOW_S + 299 }), "at-new"],
    ["expiring in 301 s is used", channel({ token_expires_at: NOW_S + 301 }), "at-old"],
    ["without an expiry is refreshed", channel({ token_expires_at: null }), "at-new"],
    ["OAuth without a refresh token has none", channel({ refresh_token: null }), null],
    ["a channel added by address has none", channel({ is_oauth: false }), null],
  ])("a token %s", async (_c, ch, expected) => {
    const { deps } = fakeDeps();
    await expect(ensureAccessToken(ch, deps)).resolves.toBe(expected);
    expect(deps.storeToken).toHaveBeenCalledTimes(expected === "at-new" ? 1 : 0);
  });
});

describe("loadAnalytics", () => {
  const keys = (range: RangeKey) => ["analytics", "timeseries", "topvideos", "countries", "traffic"].map((k) => `UCme_${range}_${k}`);

  it("shows four cached values at once, stays out of the loading set, and fetches all five", async () => {
    const { deps, cache, fetched } = fakeDeps();
    const [a, ts, top, countries] = keys("7d");
    cache.set(a, { ...EMPTY_ANALYTICS, views: 1 });
    cache.set(ts, [{ ...zeroPoint("2024-05-02"), views: 1 }]);
    cache.set(top, []);
    cache.set(countries, []);
    const s = sink();
    await loadAnalytics(channel(), "7d", false, deps, s);
    expect(s.shown.slice(0, 4).map(([k]) => k)).toEqual(["analytics", "timeseries", "topvideos", "countries"]);
    // the four read back say so (the chart draws those at once), the five answers of Google do not
    expect(s.cached).toEqual([true, true, true, true, false, false, false, false, false]);
    expect((s.shown[1][1] as unknown[]).length).toBe(8);
    expect(s.loading).toBe(false);
    expect(fetched).toHaveLength(5);
    expect(fetched[0]).toBe("analytics 2024-05-01..2024-05-08");
    expect(cache.get(keys("7d")[4])).toEqual([]);
    expect((cache.get(ts) as unknown[]).length).toBe(8);
  });

  it("fresh cached figures need no fetch; figures 25 hours old are shown and then fetched again", async () => {
    const { deps, cache, staleKeys, fetched } = fakeDeps();
    for (const key of keys("28d")) cache.set(key, key.endsWith("analytics") ? { ...EMPTY_ANALYTICS, views: 1 } : []);
    await loadAnalytics(channel(), "28d", false, deps, sink());
    expect(fetched).toEqual([]);

    staleKeys.add(keys("28d")[0]);
    const s = sink();
    await loadAnalytics(channel(), "28d", false, deps, s);
    expect(s.shown.filter(([k]) => k === "analytics").map(([, v]) => (v as { views: number }).views)).toEqual([1, 10]);
    expect(fetched).toHaveLength(5);
  });

  it("nothing cached puts the channel in the loading set; failed panels record their texts and are not cached", async () => {
    const { deps, cache } = fakeDeps();
    deps.reports.topvideos = async () => Promise.reject("Top videos API error (403 Forbidden): denied");
    deps.reports.analytics = async () => Promise.reject("Analytics API error (500 Internal Server Error): x");
    const s = sink();
    await loadAnalytics(channel(), "7d", false, deps, s);
    expect(s.loading).toBe(true);
    expect(s.errors).toEqual({ topVideos: "Permission denied" });
    expect(s.shown.map(([k]) => k)).toEqual(["timeseries", "countries", "traffic"]);
    expect([...cache.keys()]).toEqual(["UCme_7d_timeseries", "UCme_7d_countries", "UCme_7d_traffic"]);
  });

  it("a slow 28-day load overtaken by a 7-day load shows and caches nothing", async () => {
    let selected: RangeKey = "28d";
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const { deps, cache } = fakeDeps();
    const slow = { ...deps, reports: { ...deps.reports, analytics: async (...a: [string, string, string, string]) => (await gate, deps.reports.analytics(...a)) } };
    const slowSink = sink(() => selected === "28d");
    const slowLoad = loadAnalytics(channel(), "28d", false, slow, slowSink);
    selected = "7d";
    const fastSink = sink(() => selected === "7d");
    await loadAnalytics(channel(), "7d", false, deps, fastSink);
    release();
    await slowLoad;
    expect(slowSink.shown).toEqual([]);
    expect(fastSink.shown.map(([k]) => k)).toEqual(["analytics", "timeseries", "topvideos", "countries", "traffic"]);
    expect([...cache.keys()].every((k) => k.startsWith("UCme_7d_"))).toBe(true);
  });

  it("a refresh that fails ends the load without figures; a channel without OAuth is approximated, never cached", async () => {
    const failing = fakeDeps({ refreshToken: async () => Promise.reject("Token refresh failed: invalid_grant") });
    const s1 = sink();
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await loadAnalytics(channel({ access_token: null }), "7d", false, failing.deps, s1);
    expect(s1.shown).toEqual([]);
    expect(logged.mock.calls.flat().join(" ")).not.toContain("rt");

    const { deps, cache } = fakeDeps({
      statsHistory: async () => [
        { channel_id: "UCme", date: "2024-05-03", total_views: 5, subscriber_count: 1, video_count: 1, views_delta: 40, subs_delta: 2 },
      ],
    });
    const s2 = sink();
    await loadAnalytics(channel({ is_oauth: false, refresh_token: null }), "7d", false, deps, s2);
    expect(deps.recordStats).toHaveBeenCalledWith("UCme", "session");
    expect(s2.shown.map(([k]) => k)).toEqual(["analytics", "timeseries"]);
    expect((s2.shown[0][1] as { views: number }).views).toBe(40);
    expect(cache.size).toBe(0);
  });

  const refused = (text: string) => async () => Promise.reject(text);
  it.each([
    ["every report answers", {}, {}, null],
    ["only a panel fails", { topvideos: refused("Top videos API error (500): x") }, {}, null],
    [
      "the totals fail",
      { analytics: refused("Analytics API error (500): totals") },
      {},
      { text: "Analytics API error (500): totals", analytics: true, series: false },
    ],
    [
      "the series fails",
      { timeseries: refused("Time series API error (500): days") },
      {},
      { text: "Time series API error (500): days", analytics: false, series: true },
    ],
    [
      "the token cannot be refreshed",
      {},
      { refreshToken: refused("Token refresh failed: invalid_grant") },
      { text: "Token refresh failed: invalid_grant", analytics: true, series: true },
    ],
    [
      "the snapshots of a channel without OAuth cannot be read",
      {},
      { statsHistory: refused("database is locked") },
      { text: "database is locked", analytics: true, series: true },
    ],
  ] as [string, Partial<LoadDeps["reports"]>, Partial<LoadDeps>, unknown][])(
    "a load ends by saying what it lacks: %s",
    async (name, reports, over, failure) => {
      vi.spyOn(console, "error").mockImplementation(() => undefined);
      const { deps } = fakeDeps(over);
      Object.assign(deps.reports, reports);
      const s = sink();
      const withoutOAuth = name.includes("without OAuth");
      await loadAnalytics(channel(withoutOAuth ? { is_oauth: false } : { access_token: null }), "28d", false, deps, s);
      expect(s.failure).toEqual(failure);
    },
  );

  it("every answer is shown before the cache is written, and a failing write takes none back", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const s = sink();
    let shownAtWrite = -1;
    const { deps } = fakeDeps({
      cache: async () => {
        shownAtWrite = s.shown.length;
        throw new Error("disk I/O error");
      },
    });
    await loadAnalytics(channel(), "28d", false, deps, s);
    expect(shownAtWrite).toBe(5);
    expect(s.shown.map(([k]) => k)).toEqual(["analytics", "timeseries", "topvideos", "countries", "traffic"]);
    expect(s.failure).toBeNull();
  });
});

describe("the five reports in one call", () => {
  it("shows, records and caches each part as its own report's answer or failure", async () => {
    const { deps, cache, fetched } = fakeDeps();
    const asked: unknown[][] = [];
    deps.allReports = async (...args) => {
      asked.push(args);
      return settleReportParts({
        analytics: { ok: { ...EMPTY_ANALYTICS, views: 7 } },
        timeseries: { ok: [{ ...zeroPoint("2024-05-01"), views: 3 }] },
        topvideos: { error: "Top videos API error (403 Forbidden): denied" },
        countries: { ok: [] },
        traffic: { error: "Network error: down" },
      });
    };
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const s = sink();
    await loadAnalytics(channel(), "7d", false, deps, s);
    expect(fetched).toEqual([]);
    expect(asked).toEqual([["at-old", "UCme", "2024-05-01", "2024-05-08"]]);
    expect(s.shown.map(([k]) => k)).toEqual(["analytics", "timeseries", "countries"]);
    expect((s.shown[1][1] as unknown[]).length).toBe(8); // filled to the window
    expect(s.errors).toEqual({ topVideos: "Permission denied", traffic: "Network error: down" });
    expect(s.failure).toBeNull();
    expect([...cache.keys()]).toEqual(["UCme_7d_analytics", "UCme_7d_timeseries", "UCme_7d_countries"]);
  });

  it("a call that fails as a whole fails every report with its text", async () => {
    const { deps, cache } = fakeDeps();
    deps.allReports = async () => Promise.reject("youtube_get_channel_reports: the application is not reachable (x)");
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const s = sink();
    await loadAnalytics(channel(), "7d", false, deps, s);
    expect(s.shown).toEqual([]);
    expect(s.failure).toEqual({ text: "youtube_get_channel_reports: the application is not reachable (x)", analytics: true, series: true });
    expect([...cache.keys()]).toEqual([]);
  });
});

describe("batched reads and changes", () => {
  it("cache reads asked in one turn are one read, each caller getting its own rows or the failure", async () => {
    const reads: { channelId: string; cacheKeys: string[] }[][] = [];
    let fail = false;
    const read = coalescedCacheReads(async (requests) => {
      reads.push(requests);
      if (fail) throw new Error("database is locked");
      return requests.map(({ channelId, cacheKeys }) => cacheKeys.map((k) => ({ value: `${channelId}:${k}`, cachedAt: 1 })));
    });
    const [a, b] = await Promise.all([read("UCa", ["a1", "a2"]), read("UCb", ["b1"])]);
    expect(reads).toEqual([[{ channelId: "UCa", cacheKeys: ["a1", "a2"] }, { channelId: "UCb", cacheKeys: ["b1"] }]]);
    expect([a, b]).toEqual([
      [{ value: "UCa:a1", cachedAt: 1 }, { value: "UCa:a2", cachedAt: 1 }],
      [{ value: "UCb:b1", cachedAt: 1 }],
    ]);
    await read("UCc", ["c1"]);
    expect(reads).toHaveLength(2); // a later turn reads again
    fail = true;
    const failed = await Promise.allSettled([read("UCa", ["a1"]), read("UCb", ["b1"])]);
    expect(failed.map((f) => f.status)).toEqual(["rejected", "rejected"]);
  });

  it("changes wait for one flush and are applied in the order they came", () => {
    const flushes: (() => void)[] = [];
    const later = changeBatcher((flush) => flushes.push(flush));
    const applied: string[] = [];
    later(() => applied.push("first"));
    later(() => applied.push("second"));
    expect(flushes).toHaveLength(1);
    expect(applied).toEqual([]);
    flushes[0]();
    expect(applied).toEqual(["first", "second"]);
    later(() => applied.push("third")); // a new batch after a flush
    expect(flushes).toHaveLength(2);
    flushes[1]();
    expect(applied).toEqual(["first", "second", "third"]);
  });
});
