import type Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  fetchAndCacheAvatar,
  fetchAndCacheMissingAvatar,
  getCachedAvatar,
  getCachedAvatars,
  getCategorisedChannelAvatars,
  getChannelIdsWithStats,
  onAvatarCached,
} from "./avatars";
import { getCategorisedChannels, getChannelsByCategory, getChannelsOfAllCategories } from "./channels";
import { installSqlShell, openTestDatabase } from "./testing/sqliteShell";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;

beforeEach(() => {
  db = openTestDatabase();
  // A (1) and B (2) live, C (3) archived, D (4) empty. "both" is in A and B, "gone" is archived,
  // "hidden" is filed only under the archived C, "loose" under nothing.
  db.exec(`
    INSERT INTO categories (id, name, archived) VALUES (1, 'A', 0), (2, 'B', 0), (3, 'C', 1), (4, 'D', 0);
    INSERT INTO channels (id, name, archived) VALUES
      ('both', 'Both', 0), ('zed', 'Zed', 0), ('alpha', 'alpha', NULL), ('gone', 'Gone', 1), ('hidden', 'Hidden', 0), ('loose', 'Loose', 0);
    INSERT INTO channel_categories VALUES ('zed', 1), ('both', 1), ('alpha', 1), ('both', 2), ('gone', 2), ('hidden', 3);
    INSERT INTO channel_avatars (channel_id, avatar_url) VALUES
      ('both', 'data:image/png;base64,AA'), ('hidden', 'data:image/png;base64,BB'), ('loose', 'data:image/png;base64,CC'), ('zed', 'https://not-a-data-url');
    INSERT INTO channel_stats_history (channel_id, date, total_views, views_delta, subs_delta) VALUES
      ('zed', '2026-01-01', 1, 0, 0), ('zed', '2026-01-02', 2, 1, 0);
  `);
  shell = installSqlShell(db);
});
afterEach(() => shell.uninstall());

describe("the catalogue in one statement per kind", () => {
  it("gives each category the list of its own statement, and the avatars and snapshot flags of the same channels", async () => {
    const all = await getChannelsOfAllCategories();
    for (const id of [1, 2, 3, 4]) expect(all[id] ?? []).toStrictEqual(await getChannelsByCategory(id));

    const categorised = (await getCategorisedChannels()).map((c) => c.id).sort();
    expect([...new Set(Object.values(all).flatMap((list) => list.map((c) => c.id)))].sort()).toEqual(categorised);
    expect(await getCategorisedChannelAvatars()).toStrictEqual(await getCachedAvatars(categorised));
    expect(await getChannelIdsWithStats()).toEqual(new Set(["zed"]));
  });

  it("answers the cache lookups of one turn with one statement, and fails them together", async () => {
    const before = shell.statements.length;
    const found = await Promise.all(["both", "zed", "both", "nobody"].map(getCachedAvatar));
    expect(found).toEqual(["data:image/png;base64,AA", null, "data:image/png;base64,AA", null]);
    expect(shell.statements.length - before).toBe(1);

    shell.failOn(/channel_avatars/);
    const failed = await Promise.allSettled([getCachedAvatar("both"), getCachedAvatar("loose")]);
    expect(failed.map((r) => r.status)).toEqual(["rejected", "rejected"]);
    expect(await getCachedAvatar("loose")).toBe("data:image/png;base64,CC");
  });

  it("fetches the pictures missing in one turn with one call, caches the data URLs, and keeps the one-channel call for a lone one", async () => {
    shell.uninstall();
    const calls: [string, unknown][] = [];
    shell = installSqlShell(db, {
      fetch_channel_avatars_base64: ({ channelIds }) => {
        calls.push(["many", channelIds]);
        return { zed: "data:image/png;base64,ZZ", alpha: "https://not-a-data-url" };
      },
      fetch_channel_avatar_base64: ({ channelId }) => {
        calls.push(["one", channelId]);
        if (channelId === "nobody") throw "Could not fetch avatar";
        return "data:image/png;base64,GG";
      },
    });
    const found = await Promise.all(["zed", "both", "alpha", "nobody", "zed"].map(fetchAndCacheAvatar));
    expect(found).toEqual(["data:image/png;base64,ZZ", "data:image/png;base64,AA", null, null, "data:image/png;base64,ZZ"]);
    expect(calls).toEqual([["many", ["zed", "alpha", "nobody"]]]);
    expect(await getCachedAvatars(["zed", "alpha"])).toEqual({ zed: "data:image/png;base64,ZZ" });

    calls.length = 0;
    expect(await fetchAndCacheAvatar("gone")).toBe("data:image/png;base64,GG");
    expect(await fetchAndCacheAvatar("nobody")).toBeNull();
    expect(calls).toEqual([["one", "gone"], ["one", "nobody"]]);
  });

  it("fetches the pictures a caller knows are missing without looking the cache up, in one call, and tells the cache's followers", async () => {
    shell.uninstall();
    const calls: unknown[] = [];
    shell = installSqlShell(db, {
      fetch_channel_avatars_base64: ({ channelIds }) => {
        calls.push(channelIds);
        return { zed: "data:image/png;base64,ZZ" };
      },
    });
    const stored: string[] = [];
    const stop = onAvatarCached((id) => stored.push(id));
    const before = shell.statements.length;
    expect(await Promise.all(["zed", "alpha", "zed"].map(fetchAndCacheMissingAvatar))).toEqual([
      "data:image/png;base64,ZZ",
      null,
      "data:image/png;base64,ZZ",
    ]);
    stop();
    expect(calls).toEqual([["zed", "alpha"]]);
    // the one write of the fetched picture, and the cache read of the lookup that waited for it
    expect(shell.statements.slice(before).map((q) => q.split(" ")[0])).toEqual(["INSERT", "SELECT"]);
    expect(stored).toEqual(["zed"]);
  });
});
