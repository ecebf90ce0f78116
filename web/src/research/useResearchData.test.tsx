import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, render, renderHook, waitFor } from "@testing-library/react";
import type Database from "better-sqlite3";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dispatchChannelDataChanged } from "../data";
import { installSqlShell, openTestDatabase } from "../data/testing/sqliteShell";
import { AvatarsChecked } from "./avatarsChecked";
import { CategoryDetail } from "./CategoryDetail";
import { lookupNoticeText } from "./lookupNotice";
import { trackedChannels } from "./researchStats";
import { dropResearchPageCache, useResearchData } from "./useResearchData";
import { VIEW_HISTORY_PAUSE_MS } from "./useViewHistory";

/** The channels the page shows, as the page hands them to its notice. */
const pageChannels = (data: ReturnType<typeof useResearchData>) => trackedChannels(data.categories, data.channelsByCategory);

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
let client: QueryClient;
let snapshots: string[];
let histories: string[];
let avatarFetches: string[];
// what the ViewStats relay answers a handle with: its entries, or the failure it throws
let viewStats: (handle: string) => unknown;
const UNREACHABLE = "ViewStats request failed: Could not reach the Quorvantis service: Server returned nothing (no headers, no data)";
const PICTURE = "data:image/png;base64,QkFDSw==";

function wrapper({ children }: { children: ReactNode }) {
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

const entry = (date: string, views: number) => ({
  date,
  subscriberCount: null,
  subscriberCountDelta: null,
  viewCount: null,
  viewCountDelta: views,
  videoCount: null,
  videoCountDelta: null,
  isToday: null,
});

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  dropResearchPageCache();
  // each test's own lists: a pass of an earlier test may still be running (passes outlive the page)
  const mySnapshots: string[] = (snapshots = []);
  const myHistories: string[] = (histories = []);
  const myFetches: string[] = (avatarFetches = []);
  viewStats = (handle) => (handle === "one" ? [entry("2026-01-01", 5)] : []);
  db = openTestDatabase();
  // A: twelve channels c01..c12 (c05 already has a snapshot); B: c01 again and x. An orphan too.
  const rows = Array.from({ length: 12 }, (_, i) => `c${String(i + 1).padStart(2, "0")}`);
  db.exec("INSERT INTO categories (id, name) VALUES (1, 'A'), (2, 'B')");
  for (const id of rows) db.prepare("INSERT INTO channels (id, name, archived) VALUES (?, ?, 0)").run(id, id);
  db.exec(`
    UPDATE channels SET custom_url = '@one' WHERE id = 'c01';
    INSERT INTO channels (id, name, custom_url, archived) VALUES ('x', 'x', '@ex', 0), ('orphan', 'orphan', NULL, 0);
    INSERT INTO channel_categories VALUES ('c01', 2), ('x', 2);
    INSERT INTO channel_stats_history (channel_id, date, total_views, views_delta, subs_delta) VALUES ('c05', '2026-01-01', 1, 0, 0);
  `);
  for (const id of rows) db.prepare("INSERT INTO channel_categories VALUES (?, 1)").run(id);
  shell = installSqlShell(db, {
    record_channel_stats: ({ channelId }) => {
      mySnapshots.push(channelId as string);
      if (channelId === "c03") throw "Channel not found";
      return { channel_id: channelId, date: "2026-01-02", total_views: 1, subscriber_count: null, video_count: null, views_delta: 0, subs_delta: 0 };
    },
    get_viewstats_all_time: ({ channelName }) => {
      myHistories.push(channelName as string);
      return viewStats(channelName as string);
    },
    get_channel_stats_history: ({ channelId }) =>
      db
        .prepare(
          "SELECT channel_id, date, total_views, subscriber_count, video_count, views_delta, subs_delta FROM channel_stats_history WHERE channel_id = ? ORDER BY date",
        )
        .all(channelId),
    // only c02 has a picture to fetch
    fetch_channel_avatar_base64: ({ channelId }) => {
      myFetches.push(channelId as string);
      if (channelId === "c02") return PICTURE;
      throw "Could not fetch avatar";
    },
    fetch_channel_avatars_base64: ({ channelIds }) => {
      myFetches.push(...(channelIds as string[]));
      return (channelIds as string[]).includes("c02") ? { c02: PICTURE } : {};
    },
  });
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
});

afterEach(() => {
  client.clear();
  shell.uninstall();
});

describe("Research page data", () => {
  it("loads the catalogue, deletes orphans, snapshots the first ten of each category once, fetches view history once", async () => {
    // the catalogue's statements go once per load, however often the page renders meanwhile
    const catalogueReads = () => shell.statements.filter((q) => q.startsWith("SELECT DISTINCT channel_id FROM channel_stats_history")).length;
    const { result, rerender } = renderHook(() => useResearchData("token"), { wrapper });
    rerender();
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(catalogueReads()).toBe(1);
    expect(result.current.categories.map((c) => c.name)).toEqual(["A", "B"]);
    expect(result.current.channelsByCategory[2].map((c) => c.id)).toEqual(["c01", "x"]);
    expect(db.prepare("SELECT COUNT(*) AS n FROM channels WHERE id = 'orphan'").get()).toEqual({ n: 0 });

    // c05 has history, c11 and c12 are past the first ten, c01 is collected once for both categories
    await waitFor(() => expect(snapshots).toHaveLength(10));
    expect(snapshots).toEqual(["c01", "c02", "c03", "c04", "c06", "c07", "c08", "c09", "c10", "x"]);
    await waitFor(() => expect(result.current.withHistory[2]).toEqual(["c01", "x"]));
    expect(result.current.withHistory[1]).not.toContain("c03");

    // a channel in two categories is fetched twice; channels without a handle not at all
    await waitFor(() => expect(result.current.historySyncing).toBe(false), { timeout: 5000 });
    expect(histories).toEqual(["one", "one", "ex"]);
    expect(Object.keys(result.current.viewHistory)).toEqual(["c01"]);

    // a change without detail reloads; nothing is snapshotted or fetched twice in one visit
    act(() => dispatchChannelDataChanged());
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(catalogueReads()).toBe(2);
    expect(snapshots).toHaveLength(10);
    expect(histories).toHaveLength(3);
  }, 10000);

  it("refresh forgets this visit's snapshots and resolves once its pass and lookups have run, with the channels that failed", async () => {
    const { result } = renderHook(() => useResearchData("token"), { wrapper });
    await waitFor(() => expect(snapshots).toHaveLength(10));
    await waitFor(() => expect(result.current.withHistory[2]).toEqual(["c01", "x"]));
    await waitFor(() => expect(result.current.historySyncing).toBe(false), { timeout: 5000 });
    const outcome = await act(() => result.current.refreshStats());
    // the fake command writes no rows, so the same ten are taken again (c03's snapshot fails), and every
    // channel's view history is looked up again: ten channels in all, one not refreshed
    expect(snapshots).toHaveLength(20);
    expect(histories).toEqual(["one", "one", "ex", "one", "one", "ex"]);
    expect(outcome).toEqual({ channels: 10, failed: 1 });

    // a lookup that fails counts its channel once, however often the channel is listed
    viewStats = () => {
      throw "ViewStats API error (503 Service Unavailable): ";
    };
    expect(await act(() => result.current.refreshStats())).toEqual({ channels: 10, failed: 3 });
    expect(histories).toHaveLength(9);
    expect(result.current.historySyncing).toBe(false);
  }, 20000);

  it("shows each channel's view history as its answer arrives, at the same pace", async () => {
    let answerEx = () => {};
    const exAnswered = new Promise<void>((resolve) => (answerEx = resolve));
    const askedAt: number[] = [];
    viewStats = (handle) => {
      askedAt.push(Date.now());
      if (handle === "one") return [entry("2026-01-01", 5)];
      return exAnswered.then(() => [entry("2026-01-02", 8)]);
    };
    const { result } = renderHook(() => useResearchData("token"), { wrapper });
    await waitFor(() => expect(result.current.viewHistory.c01).toEqual([entry("2026-01-01", 5)]), { timeout: 5000 });
    // c01's figures are up while x's lookup is still out
    await waitFor(() => expect(histories).toEqual(["one", "one", "ex"]), { timeout: 5000 });
    expect(result.current.historyPending.has("c01")).toBe(false);
    expect(result.current.historyPending.has("x")).toBe(true);
    expect(result.current.historySyncing).toBe(true);
    expect(result.current.viewHistory.x).toBeUndefined();
    // still one at a time, a pause apart
    expect(askedAt.slice(1).map((t, i) => t - askedAt[i]).every((gap) => gap >= VIEW_HISTORY_PAUSE_MS - 5)).toBe(true);
    answerEx();
    await waitFor(() => expect(result.current.viewHistory.x).toEqual([entry("2026-01-02", 8)]));
    expect(result.current.historyPending.size).toBe(0);
    await waitFor(() => expect(result.current.historySyncing).toBe(false));
  }, 10000);

  it("keeps the figures of the last load when the service cannot be reached, and says so", async () => {
    const first = renderHook(() => useResearchData("token"), { wrapper });
    await waitFor(() => expect(first.result.current.viewHistory).toEqual({ c01: [entry("2026-01-01", 5)] }), { timeout: 5000 });
    expect(first.result.current.lookupFailures).toEqual([]);
    // lookups outlive the page: let the first visit's round end
    await waitFor(() => expect(first.result.current.historySyncing).toBe(false), { timeout: 5000 });
    first.unmount();

    // the next visit shows them at once, and keeps them when the lookups cannot reach the service
    viewStats = () => {
      throw UNREACHABLE;
    };
    histories.length = 0;
    const second = renderHook(() => useResearchData("token"), { wrapper });
    expect(second.result.current.viewHistory).toEqual({ c01: [entry("2026-01-01", 5)] });
    await waitFor(() => expect(second.result.current.lookupFailures).not.toEqual([]), { timeout: 5000 });
    await waitFor(() => expect(second.result.current.historySyncing).toBe(false), { timeout: 5000 });
    expect(histories).toEqual(["one", "one", "ex"]);
    expect(second.result.current.viewHistory).toEqual({ c01: [entry("2026-01-01", 5)] });
    // x had nothing to show, and no stored snapshots either
    expect(lookupNoticeText(second.result.current.lookupFailures, pageChannels(second.result.current))).toBe(
      "Could not reach the Quorvantis service. The figures shown are from the last successful load.",
    );

    // once the service answers again, a refresh brings new figures and the notice goes
    viewStats = (handle) => (handle === "one" ? [entry("2026-01-02", 9)] : []);
    await act(() => second.result.current.refreshStats());
    expect(second.result.current.viewHistory).toEqual({ c01: [entry("2026-01-02", 9)] });
    expect(second.result.current.lookupFailures).toEqual([]);
    expect(second.result.current.historySyncing).toBe(false);
  }, 20000);

  it.each([
    ["out of reach", UNREACHABLE, "Could not reach the Quorvantis service."],
    ["answering 502", "ViewStats API error (502 Bad Gateway): <html>bad gateway</html>", "The view history of 2 channels could not be looked up (502 Bad Gateway)."],
    ["answering 503", "ViewStats API error (503 Service Unavailable): ", "The view history of 2 channels could not be looked up (503 Service Unavailable)."],
    ["answering 429", "Rate limited - please try again later", "The view history of 2 channels could not be looked up (Rate limited - please try again later)."],
  ])("with the service %s from the start, a channel shows its stored snapshots, and the notice says so", async (_case, failure, cause) => {
    db.exec(`
      INSERT INTO channel_stats_history (channel_id, date, total_views, views_delta, subs_delta) VALUES
        ('x', '2026-01-01', 100, 0, 0), ('x', '2026-01-02', 130, 30, 1);
    `);
    viewStats = () => {
      throw failure;
    };
    const { result } = renderHook(() => useResearchData("token"), { wrapper });
    await waitFor(() => expect(result.current.loading).toBe(false));
    // loading, not missing, until the lookups are done
    expect(result.current.historySyncing).toBe(true);
    expect([...result.current.historyPending].sort()).toEqual(["c01", "x"]);
    await waitFor(() => expect(result.current.historySyncing).toBe(false), { timeout: 5000 });
    expect(result.current.historyPending.size).toBe(0);
    expect(Object.keys(result.current.viewHistory)).toEqual(["x"]);
    expect(result.current.viewHistory.x.map((e) => [e.date, e.viewCountDelta])).toEqual([["2026-01-02", 30]]);
    expect(lookupNoticeText(result.current.lookupFailures, pageChannels(result.current))).toBe(`${cause} The figures shown are from the stored snapshots.`);
  }, 10000);

  it("looks up the history of a channel added during the visit, without a reload of the page", async () => {
    const { result } = renderHook(() => useResearchData("token"), { wrapper });
    await waitFor(() => expect(result.current.loading).toBe(false));
    await waitFor(() => expect(result.current.historySyncing).toBe(false), { timeout: 5000 });
    viewStats = (handle) => (handle === "why" ? [entry("2026-01-03", 7)] : []);
    db.exec(`
      INSERT INTO channels (id, name, custom_url, archived) VALUES ('y', 'y', '@why', 0);
      INSERT INTO channel_categories VALUES ('y', 2);
    `);
    act(() => dispatchChannelDataChanged({ action: "addToCategory", categoryId: 2 }));
    await waitFor(() => expect(result.current.historyPending.has("y")).toBe(true));
    await waitFor(() => expect(result.current.viewHistory.y).toEqual([entry("2026-01-03", 7)]), { timeout: 5000 });
    // only the new channel is looked up, and what was shown stays
    expect(histories).toEqual(["one", "one", "ex", "why"]);
    expect(result.current.viewHistory.c01).toEqual([entry("2026-01-01", 5)]);
  }, 10000);

  it("without a session token nothing is snapshotted or fetched", async () => {
    const { result } = renderHook(() => useResearchData(""), { wrapper });
    await waitFor(() => expect(result.current.loading).toBe(false));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(snapshots).toEqual([]);
    expect(histories).toEqual([]);
  });

  it("keeps its avatar map up with the backfill, so an avatar mounted later shows the stored picture without a fetch", async () => {
    const { result } = renderHook(() => useResearchData("token"), { wrapper });
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.avatarsChecked).toBe(true);
    expect(result.current.avatars).toEqual({});

    // the backfill still runs over every live channel without a picture, and what it stores joins the map
    await waitFor(() => expect(result.current.avatars).toEqual({ c02: PICTURE }), { timeout: 8000 });
    await waitFor(() => expect([...new Set(avatarFetches)].sort()).toEqual([...Array.from({ length: 12 }, (_, i) => `c${String(i + 1).padStart(2, "0")}`), "x"]), {
      timeout: 8000,
    });
    expect(db.prepare("SELECT avatar_url FROM channel_avatars WHERE channel_id = 'c02'").get()).toEqual({ avatar_url: PICTURE });

    const before = avatarFetches.length;
    const none = () => {};
    const { container } = render(
      <AvatarsChecked.Provider value={result.current.avatarsChecked}>
        <CategoryDetail
          category={result.current.categories[0]}
          color="#fff"
          channels={result.current.channelsByCategory[1].filter((c) => c.id <= "c03")}
          loading={false}
          history={{}}
          avatars={result.current.avatars}
          onBack={none}
          onOpen={none}
          onMenu={none}
        />
      </AvatarsChecked.Provider>,
    );
    expect(container.querySelector('img[alt="c02"]')?.getAttribute("src")).toBe(PICTURE);
    // the others, known to have no picture, are fetched once the page is idle; c02 is not
    await waitFor(() => expect(avatarFetches.slice(before)).toEqual(expect.arrayContaining(["c01", "c03"])));
    expect(avatarFetches.slice(before)).not.toContain("c02");
    expect(container.querySelectorAll("img")).toHaveLength(1);
  }, 20000);
});
