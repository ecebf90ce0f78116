import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installSqlShell, openTestDatabase, SECRET_PREFIX } from "../../data/testing/sqliteShell";
import { EMPTY_ANALYTICS, zeroPoint } from "./myChannelsMath";
import { MyChannelsDashboard } from "./MyChannelsDashboard";

vi.mock("../../shell/auth/AuthProvider", () => ({
  useAuth: () => ({ session: { access_token: "session" }, user: { id: "user-1" }, isLoading: false, isAuthenticated: true }),
}));

/*
 * The dashboard on a real SQLite database (channels, cache) with the analytics commands answered in
 * the test: `reply` decides each command's answer per channel, and may hold one back.
 */

type Args = Record<string, unknown>;
type Reply = (command: string, args: Args) => unknown;

const protect = (text: string) => SECRET_PREFIX + Buffer.from(text).toString("base64");
const ANALYTICS_COMMANDS = [
  "youtube_get_analytics",
  "youtube_get_time_series",
  "youtube_get_top_videos",
  "youtube_get_audience_countries",
  "youtube_get_traffic_sources",
];

const REPORT_KINDS = ["analytics", "timeseries", "topvideos", "countries", "traffic"];

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
let reply: Reply;

/** The answers of a healthy channel: figures, a short series, and one top video named after the channel. */
function healthy(command: string, args: Args): unknown {
  const channel = String(args.channelId);
  switch (command) {
    case "youtube_get_analytics":
      return { ...EMPTY_ANALYTICS, views: 1000 };
    case "youtube_get_time_series":
      return [{ ...zeroPoint(String(args.startDate)), views: 10 }];
    case "youtube_get_top_videos":
      return [{ video_id: `v-${channel}`, title: `Video of ${channel}`, thumbnail: "", views: channel === "UCtwo" ? 900 : 100, watch_time_minutes: 1, average_view_duration: 30 }];
    case "youtube_get_video_detailed_stats":
      return { views: 5, engaged_views: 1, traffic_sources: [] };
    default:
      return [];
  }
}

function addChannel(id: string, name: string, minutesAgo: number, oauth = true) {
  db.prepare(
    `INSERT INTO my_channels (id, name, subscriber_count, refresh_token, access_token, token_expires_at, is_oauth, connected_at)
     VALUES (?, ?, 10, ?, ?, ?, ?, datetime('now', ?))`,
  ).run(
    id,
    name,
    oauth ? protect("refresh") : null,
    oauth ? protect("access") : null,
    oauth ? Math.floor(Date.now() / 1000) + 3600 : null,
    oauth ? 1 : 0,
    `-${minutesAgo} minutes`,
  );
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.stubGlobal("ResizeObserver", class { observe() {} unobserve() {} disconnect() {} });
  db = openTestDatabase();
  db.exec("ALTER TABLE my_channels ADD COLUMN channel_color TEXT");
  reply = healthy;
  const handlers = Object.fromEntries(
    [...ANALYTICS_COMMANDS, "youtube_get_video_detailed_stats", "get_channel_stats_history", "record_channel_stats"].map((command) => [
      command,
      (args: Args) => reply(command, args),
    ]),
  );
  // the page asks a channel's five reports in one call: each part is what its own command answers
  handlers.youtube_get_channel_reports = async (args: Args) =>
    Object.fromEntries(
      await Promise.all(
        ANALYTICS_COMMANDS.map(async (command, i) => {
          try {
            return [REPORT_KINDS[i], { ok: await reply(command, args) }];
          } catch (e) {
            return [REPORT_KINDS[i], { error: String(e) }];
          }
        }),
      ),
    );
  shell = installSqlShell(db, handlers);
});
afterEach(() => {
  cleanup();
  shell.uninstall();
});

function renderDashboard() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <MyChannelsDashboard />
    </QueryClientProvider>,
  );
}

// a call of the five reports at once counts as a call of each of them
const callsOf = (command: string) =>
  shell.calls
    .flatMap((c) => (c.cmd === "youtube_get_channel_reports" ? ANALYTICS_COMMANDS.map((cmd) => ({ ...c, cmd })) : [c]))
    .filter((c) => c.cmd === command)
    .map((c) => c.args);
const failing =
  (commands: string[], text: string): Reply =>
  (command, args) => {
    if (commands.includes(command)) throw text;
    return healthy(command, args);
  };

// the first render loads the chart library: slow on a busy machine
describe("My Channels dashboard", { timeout: 30000 }, () => {
  it.each([
    ["series", ["youtube_get_time_series"], "Time series API error (500): days"],
    ["totals", ["youtube_get_analytics"], "Analytics API error (500): totals"],
  ])("a single channel whose %s fail shows the failure with a Retry that loads again", async (_case, commands, text) => {
    addChannel("UCone", "Own One", 1);
    reply = failing(commands, text);
    renderDashboard();
    const failure = await screen.findByTestId("mc-failure", {}, { timeout: 20000 });
    expect(within(failure).getByText("Could not load the analytics of Own One")).toBeTruthy();
    expect(within(failure).getByText(text)).toBeTruthy();
    expect(screen.queryByTestId("mc-placeholders")).toBeNull();

    // choosing the channel's own view (its chip) shows the same failure, not placeholders for good
    fireEvent.click(screen.getByTestId("mc-chip-UCone"));
    await screen.findByTestId("mc-failure");

    reply = healthy;
    const asked = callsOf(commands[0]).length;
    fireEvent.click(within(screen.getByTestId("mc-failure")).getByRole("button", { name: "Retry" }));
    await screen.findByTestId("mc-content", {}, { timeout: 20000 });
    expect(callsOf(commands[0]).length).toBe(asked + 1);
    expect(screen.queryByTestId("mc-failure")).toBeNull();
  });

  it("a range whose series cannot be read says so in the chart instead of drawing the previous range's series", async () => {
    addChannel("UCone", "Own One", 1);
    renderDashboard();
    await screen.findByTestId("mc-content", {}, { timeout: 20000 });
    reply = failing(["youtube_get_time_series"], "Time series API error (500): days");
    fireEvent.click(within(screen.getByRole("group", { name: "Date range" })).getByRole("button", { name: "90 days" }));
    const chart = screen.getByTestId("mc-chart");
    await within(chart).findByText("The series for 90 days could not be loaded", {}, { timeout: 20000 });
    expect(chart.querySelector(".recharts-wrapper")).toBeNull();

    reply = healthy;
    fireEvent.click(within(chart).getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(within(chart).queryByText("The series for 90 days could not be loaded")).toBeNull());
    const asked = callsOf("youtube_get_time_series").at(-1)!;
    expect(new Date(`${String(asked.endDate)}T00:00:00Z`).getTime() - new Date(`${String(asked.startDate)}T00:00:00Z`).getTime()).toBe(
      90 * 86400000,
    );
  });

  it.each([
    ["emptied, it reads nothing of it and asks Google", false],
    ["that could not be emptied, it reads it and shows the cached figures", true],
  ])("opening on a cache %s", async (_case, clearFails) => {
    addChannel("UCone", "Own One", 1);
    const cached: Record<string, unknown> = {
      analytics: { ...EMPTY_ANALYTICS, views: 777 },
      timeseries: [{ ...zeroPoint(new Date().toISOString().slice(0, 10)), views: 7 }],
      topvideos: [],
      countries: [],
      traffic: [],
    };
    for (const [kind, value] of Object.entries(cached))
      db.prepare("INSERT INTO my_channels_analytics_cache (channel_id, cache_key, analytics_json, cached_at) VALUES (?, ?, ?, CURRENT_TIMESTAMP)").run(
        "UCone",
        `UCone_28d_${kind}`,
        JSON.stringify(value),
      );
    if (clearFails) shell.failOn(/^DELETE FROM my_channels_analytics_cache$/);
    renderDashboard();
    await screen.findByTestId("mc-content", {}, { timeout: 20000 });
    const cacheReads = shell.statements.filter((q) => q.startsWith("SELECT channel_id, cache_key, analytics_json"));
    expect(cacheReads).toHaveLength(clearFails ? 1 : 0);
    expect(callsOf("youtube_get_analytics")).toHaveLength(clearFails ? 0 : 1);
    // the network answers are written after the emptying, so they stay
    if (!clearFails)
      await waitFor(() => expect(db.prepare("SELECT COUNT(*) AS n FROM my_channels_analytics_cache").get()).toEqual({ n: 5 }));
  });

  it("in All Channels a top video's details are asked of the channel the video belongs to", async () => {
    addChannel("UCone", "Own One", 1);
    addChannel("UCtwo", "Own Two", 2);
    renderDashboard();
    const panel = await screen.findByTestId("mc-panel-top-videos", {}, { timeout: 20000 });
    fireEvent.click(await within(panel).findByRole("button", { name: /Video of UCtwo/ }));
    await screen.findByText("Stats for the last 28 days", {}, { timeout: 20000 });
    expect(callsOf("youtube_get_video_detailed_stats").map((a) => [a.channelId, a.videoId])).toEqual([["UCtwo", "v-UCtwo"]]);
  });

  it.each([
    ["no snapshot at all", []],
    // taken today: the window ends days before, where the analytics end
    ["only today's snapshot", [{ channel_id: "UCurl", date: new Date().toISOString().slice(0, 10), total_views: 10, subscriber_count: 1, video_count: 1, views_delta: 0, subs_delta: 0 }]],
  ])("a channel added by search with %s says it has no data, not zeros", async (_case, snapshots) => {
    addChannel("UCurl", "By Address", 1, false);
    reply = (command, args) => (command === "get_channel_stats_history" ? snapshots : healthy(command, args));
    renderDashboard();
    const noData = await screen.findByTestId("mc-no-data", {}, { timeout: 20000 });
    expect(noData.textContent).toContain("No data for By Address");
    expect(noData.textContent).toContain("There are no statistics for the last 28 days.");
    expect(screen.queryByTestId("mc-stat-cards")).toBeNull();
    expect(screen.queryByTestId("mc-placeholders")).toBeNull();
    expect(screen.queryByTestId("mc-failure")).toBeNull();
  });

  it("beside a channel with figures, one without data leaves the figures of All Channels as they are", async () => {
    addChannel("UCone", "Own One", 1);
    addChannel("UCurl", "By Address", 2, false);
    reply = (command, args) => (command === "get_channel_stats_history" ? [] : healthy(command, args));
    renderDashboard();
    await screen.findByTestId("mc-stat-cards", {}, { timeout: 20000 });
    expect(screen.queryByTestId("mc-no-data")).toBeNull();
    fireEvent.click(screen.getByTestId("mc-chip-UCurl"));
    await screen.findByText("No data for By Address", {}, { timeout: 20000 });
  });

  it("panels show loading rows, not their empty texts, while a load that may fill them runs", async () => {
    addChannel("UCone", "Own One", 1);
    addChannel("UCurl", "By Address", 2, false);
    const today = new Date(Date.now() - 3 * 86400000).toISOString().slice(0, 10);
    let release: () => void = () => {};
    reply = (command, args) => {
      if (command === "get_channel_stats_history")
        return [{ channel_id: "UCurl", date: today, total_views: 10, subscriber_count: 1, video_count: 1, views_delta: 10, subs_delta: 1 }];
      if (command === "youtube_get_analytics" || command === "youtube_get_time_series") throw "Analytics API error (500): x";
      return healthy(command, args);
    };
    renderDashboard();
    const panel = await screen.findByTestId("mc-panel-countries", {}, { timeout: 20000 });
    expect(within(panel).getByText("No country data available")).toBeTruthy();

    const held = new Promise<void>((resolve) => (release = resolve));
    reply = async (command, args) => {
      if (ANALYTICS_COMMANDS.includes(command)) await held;
      return healthy(command, args);
    };
    fireEvent.click(screen.getByRole("button", { name: "Refresh analytics" }));
    await waitFor(() => expect(within(panel).queryByText("No country data available")).toBeNull());
    expect(panel.querySelector('[aria-busy="true"]')).not.toBeNull();
    await act(async () => release());
    await waitFor(() => expect(panel.querySelector('[aria-busy="true"]')).toBeNull());
  });
});
