import type Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  cacheMyChannelAnalytics,
  cacheMyChannelAnalyticsEntries,
  cleanupOldAnalyticsCache,
  getCachedMyChannelAnalytics,
  getCachedAnalyticsOfChannels,
  getCachedMyChannelAnalyticsEntries,
  isCacheStale,
} from "./analyticsCache";
import { toSqliteUtc } from "./db";
import {
  deleteMyConnectedChannel,
  getMyConnectedChannels,
  saveMyChannelViaUrl,
  saveMyConnectedChannel,
  updateMyChannelAccessToken,
} from "./myChannels";
import { installSqlShell, openTestDatabase, SECRET_PREFIX } from "./testing/sqliteShell";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;

beforeEach(() => {
  db = openTestDatabase();
  shell = installSqlShell(db);
});
afterEach(() => shell.uninstall());

describe("connected channels", () => {
  it("keeps the OAuth tokens protected in the table and hands them back plain", async () => {
    await saveMyConnectedChannel({
      id: "UCme",
      name: "Me",
      profile_picture: null,
      subscriber_count: 5,
      refresh_token: "refresh-plain",
      access_token: "access-plain",
      token_expires_at: 100,
    });
    await updateMyChannelAccessToken("UCme", "access-2", 200);
    await saveMyChannelViaUrl({ id: "UCother", name: "Other", profile_picture: null, subscriber_count: 1 });

    const raw = db.prepare("SELECT refresh_token, access_token FROM my_channels WHERE id = 'UCme'").get() as Record<string, string>;
    expect(Object.values(raw).every((v) => v.startsWith(SECRET_PREFIX))).toBe(true);
    expect(JSON.stringify(raw)).not.toMatch(/plain|access-2/);

    const channels = await getMyConnectedChannels();
    expect(channels.find((c) => c.id === "UCme")).toMatchObject({
      refresh_token: "refresh-plain",
      access_token: "access-2",
      token_expires_at: 200,
      is_oauth: true,
    });
    expect(channels.find((c) => c.id === "UCother")).toMatchObject({ refresh_token: null, is_oauth: false });
  });

  it("opens each stored token once when the channels of one account share it", async () => {
    const account = { profile_picture: null, subscriber_count: 1, refresh_token: "shared-refresh", token_expires_at: 100 };
    await saveMyConnectedChannel({ ...account, id: "UCa", name: "A", access_token: "shared-access" });
    await saveMyConnectedChannel({ ...account, id: "UCb", name: "B", access_token: "shared-access" });
    await saveMyConnectedChannel({ ...account, id: "UCc", name: "C", access_token: "own-access" });
    // the stored texts are what saving wrote: opening them must not depend on the other channels
    const opened = () => shell.calls.filter((c) => c.cmd === "plugin:secret|unprotect").map((c) => c.args.value);
    const before = opened().length;

    const channels = await getMyConnectedChannels();
    expect(channels.map((c) => [c.id, c.refresh_token, c.access_token]).sort()).toEqual([
      ["UCa", "shared-refresh", "shared-access"],
      ["UCb", "shared-refresh", "shared-access"],
      ["UCc", "shared-refresh", "own-access"],
    ]);
    const asked = opened().slice(before);
    expect(asked).toHaveLength(3);
    expect(new Set(asked).size).toBe(3);
  });
});

describe("analytics cache", () => {
  const at = (ms: number) => toSqliteUtc(Date.now() - ms);
  const hour = 3600 * 1000;

  it.each([
    ["a fresh row", 1 * hour, 24, false],
    ["a row older than the limit", 25 * hour, 24, true],
    ["a row within a wider limit", 25 * hour, 48, false],
  ])("isCacheStale: %s", async (_case, age, hours, stale) => {
    db.prepare("INSERT INTO my_channels_analytics_cache VALUES ('c', 'k', '{}', ?)").run(at(age));
    await expect(isCacheStale("c", "k", hours)).resolves.toBe(stale);
  });

  it("a channel's keys are written in one statement and read back in one, in the order asked", async () => {
    await cacheMyChannelAnalytics("c", "c_7d_traffic", ["old"]);
    const before = shell.statements.length;
    await cacheMyChannelAnalyticsEntries("c", [
      ["c_7d_analytics", { views: 3 }],
      ["c_7d_traffic", [1, 2]],
    ]);
    db.prepare("INSERT INTO my_channels_analytics_cache VALUES ('c', 'c_7d_countries', '{not json', ?)").run(at(25 * hour));
    const rows = await getCachedMyChannelAnalyticsEntries("c", ["c_7d_traffic", "c_7d_timeseries", "c_7d_analytics", "c_7d_countries"]);
    expect(shell.statements.length - before).toBe(2);
    expect(rows.map((r) => r?.value ?? null)).toEqual([[1, 2], null, { views: 3 }, null]);
    expect(Math.abs(Date.now() - rows[0]!.cachedAt)).toBeLessThan(5000);
    expect(Date.now() - rows[3]!.cachedAt).toBeGreaterThan(24 * hour);
  });

  it("several channels' keys are read in one statement, each channel getting only its own rows", async () => {
    await cacheMyChannelAnalyticsEntries("a", [["a_7d_analytics", { views: 1 }]]);
    await cacheMyChannelAnalyticsEntries("b", [["b_7d_analytics", { views: 2 }]]);
    // a key stored under another channel is not that channel's row
    db.prepare("INSERT INTO my_channels_analytics_cache VALUES ('b', 'a_7d_traffic', '[9]', ?)").run(at(hour));
    const before = shell.statements.length;
    const rows = await getCachedAnalyticsOfChannels([
      { channelId: "a", cacheKeys: ["a_7d_analytics", "a_7d_traffic"] },
      { channelId: "b", cacheKeys: ["b_7d_analytics"] },
      { channelId: "c", cacheKeys: [] },
    ]);
    expect(shell.statements.length - before).toBe(1);
    expect(rows.map((list) => list.map((r) => r?.value ?? null))).toEqual([[{ views: 1 }, null], [{ views: 2 }], []]);
    await expect(getCachedAnalyticsOfChannels([])).resolves.toEqual([]);
  });

  it("isCacheStale with no row is stale; cleanup drops only rows older than seven days", async () => {
    await expect(isCacheStale("c", "k")).resolves.toBe(true);
    const insert = db.prepare("INSERT INTO my_channels_analytics_cache VALUES ('c', ?, '{}', ?)");
    insert.run("old", at(8 * 24 * hour));
    insert.run("today", at(1 * hour));
    await cleanupOldAnalyticsCache();
    expect(db.prepare("SELECT cache_key FROM my_channels_analytics_cache").all()).toEqual([{ cache_key: "today" }]);
  });
});

describe("analytics cache away from UTC", () => {
  const savedTz = process.env.TZ;
  beforeEach(() => {
    process.env.TZ = "Pacific/Auckland";
  });
  afterEach(() => {
    process.env.TZ = savedTz;
  });

  it("a value written now is fresh, a bad JSON row reads as null, and removing a channel drops its rows", async () => {
    await saveMyChannelViaUrl({ id: "UCa", name: "A", profile_picture: null, subscriber_count: 1 });
    await cacheMyChannelAnalytics("UCa", "UCa_7d_analytics", { views: 3 });
    await cacheMyChannelAnalytics("UCb", "UCb_7d_analytics", { views: 4 });
    await expect(isCacheStale("UCa", "UCa_7d_analytics", 24)).resolves.toBe(false);
    await expect(getCachedMyChannelAnalytics("UCa", "UCa_7d_analytics")).resolves.toEqual({ views: 3 });

    db.prepare("INSERT INTO my_channels_analytics_cache VALUES ('UCa', 'UCa_7d_traffic', '{not json', CURRENT_TIMESTAMP)").run();
    await expect(getCachedMyChannelAnalytics("UCa", "UCa_7d_traffic")).resolves.toBeNull();

    await deleteMyConnectedChannel("UCa");
    expect(db.prepare("SELECT channel_id FROM my_channels_analytics_cache").all()).toEqual([{ channel_id: "UCb" }]);
    expect(db.prepare("SELECT id FROM my_channels").all()).toEqual([]);
  });
});
