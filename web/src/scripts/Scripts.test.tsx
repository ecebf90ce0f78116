import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type Database from "better-sqlite3";
import { MemoryRouter } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { publishResetGlobals } from "../data";
import { fetchAndCacheMissingAvatar } from "../data/avatars";
import { resetEarlyReadsForTests } from "../data/earlyReads";
import { startScrapedTabReads } from "../data/scrapedTabReads";
import { installSqlShell, openTestDatabase } from "../data/testing/sqliteShell";
import { ToastProvider } from "../shell/toast/ToastProvider";
import { listedStatistics } from "./ScrapedTab";
import { ScriptsPage } from "./Scripts";

configure({ asyncUtilTimeout: 10000 });

vi.mock("../shell/auth/AuthProvider", () => ({
  useAuth: () => ({ session: { access_token: "tok" }, user: { id: "user-1" }, isLoading: false, isAuthenticated: true }),
}));

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
let rewriteCalls: Record<string, unknown>[];
let rewriteAnswer: () => string;
let avatarFetches: string[];
const PICTURE = "data:image/png;base64,QkFDSw==";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  db = openTestDatabase();
  db.exec(`
    INSERT INTO categories (id, name, color) VALUES (1, 'Space', '#2979FF');
    INSERT INTO channels (id, name) VALUES ('UCa', 'Astro');
    INSERT INTO channel_categories VALUES ('UCa', 1);
    INSERT INTO script_jobs (id, channel_id, channel_name, category_id) VALUES (1, 'UCa', 'Astro', 1);
    INSERT INTO scripts (job_id, video_id, title, text, word_count, status) VALUES (1, 'v1', 'Moon', 'The moon is far.', 4, 'scraped');
    INSERT INTO rewrite_rules (category_id, rule_text) VALUES (1, 'Short lines');
  `);
  rewriteCalls = [];
  rewriteAnswer = () => "Here's the rewritten script:\n\nThe moon is FAR.";
  const myFetches: string[] = (avatarFetches = []);
  shell = installSqlShell(db, {
    fetch_channel_avatar_base64: ({ channelId }) => {
      myFetches.push(channelId as string);
      return PICTURE;
    },
    fetch_channel_avatars_base64: ({ channelIds }) => {
      myFetches.push(...(channelIds as string[]));
      return Object.fromEntries((channelIds as string[]).map((id) => [id, PICTURE]));
    },
    rewrite_with_claude: (args) => {
      rewriteCalls.push(args);
      return rewriteAnswer();
    },
  });
});
afterEach(() => {
  shell.uninstall();
  resetEarlyReadsForTests();
});

/** The reads the library tab's first cards wait for, in the order they are asked for. */
const CARD_READS = [
  /^SELECT c\.id, c\.name, c\.color FROM categories c/,
  /AS count, MAX\(j\.created_at\) AS last_scraped/,
  /AS stats_category_id/,
  /SELECT cc\.category_id, COUNT\(\*\) AS count/,
  /AS link_category_id/,
  /FROM channel_avatars WHERE channel_id IN \(SELECT/,
  /FROM channel_stats_history ORDER BY date/,
];

/** The statistics bar's and side panels' reads. */
const PANEL_READS = [/AS totalScripts/, /AS waitingToRewrite/, /FROM activity_log/];

const newClient = () => new QueryClient({ defaultOptions: { queries: { retry: false } } });

function renderPage(path: string, client = newClient()) {
  return render(
    <QueryClientProvider client={client}>
      <ToastProvider>
        <MemoryRouter initialEntries={[path]}>
          <ScriptsPage />
        </MemoryRouter>
      </ToastProvider>
    </QueryClientProvider>,
  );
}

describe("Scripts page", () => {
  it.each([
    ["/scripts?tab=ideation", "IdeationLab"],
    ["/scripts", "Scraped"],
    ["/scripts?tab=rewrite", "Scraped"],
  ])("%s opens on %s", async (path, label) => {
    renderPage(path);
    const tab = await screen.findByRole("tab", { name: label });
    expect(tab.getAttribute("aria-selected")).toBe("true");
  });

  it("rewrites in the category's chat: the first turn, a follow-up with the whole chat, a plain-text failure", async () => {
    renderPage("/scripts");
    fireEvent.click(await screen.findByRole("tab", { name: "Rewrite" }));
    const category = await screen.findByRole("combobox", { name: "Category" });
    await screen.findByRole("option", { name: "Space" });
    fireEvent.change(category, { target: { value: "1" } });
    await screen.findByText(/1 saved rule for this category/);
    fireEvent.change(screen.getByPlaceholderText("Paste any script here..."), { target: { value: "Moon text here." } });
    fireEvent.click(screen.getByRole("button", { name: /Send to Rewrite/ }));

    const answer = await screen.findByTestId("assistant-message");
    expect(within(answer).getByText("The moon is FAR.")).toBeTruthy();
    expect(rewriteCalls[0]).toEqual({
      authToken: "tok",
      messages: [{ role: "user", content: "Please rewrite this script for a YouTube Short:\n\nMoon text here." }],
      rules: ["Short lines"],
      categoryName: "Space",
      jsonProfile: null,
    });

    fireEvent.change(screen.getByRole("textbox", { name: "Follow-up" }), { target: { value: "Shorter" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Follow-up" }), { key: "Enter" });
    await waitFor(() => expect(screen.getAllByTestId("assistant-message")).toHaveLength(2));
    expect((rewriteCalls[1].messages as { role: string }[]).map((m) => m.role)).toEqual(["user", "assistant", "user"]);

    // the command fails with its own text, which the toast shows
    rewriteAnswer = () => {
      throw "Session expired - please log in again";
    };
    fireEvent.change(screen.getByRole("textbox", { name: "Follow-up" }), { target: { value: "Again" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Follow-up" }), { key: "Enter" });
    expect(await screen.findByText("Error: Session expired - please log in again")).toBeTruthy();
    const stored = db.prepare("SELECT role FROM rewrite_messages ORDER BY id").all() as { role: string }[];
    expect(stored.map((r) => r.role)).toEqual(["user", "assistant", "user", "assistant", "user"]);
  }, 30_000);
});

describe("lists while they load", () => {
  const openTab = (name: string) => async () => fireEvent.click(await screen.findByRole("tab", { name }));
  it.each([
    {
      list: "the archive",
      held: /WHERE j\.archived = 1/,
      open: async () => fireEvent.click(await screen.findByRole("button", { name: /Archive/, pressed: false })),
      empty: "No archived scripts",
    },
    { list: "recent activity", held: /FROM activity_log/, open: async () => {}, empty: "No activity yet" },
    {
      list: "saved ideas",
      held: /FROM generated_ideas g/,
      open: async () => {
        await openTab("IdeationLab")();
        await openTab("Saved")();
      },
      empty: "No saved ideas yet",
    },
    {
      list: "the rewrite chat",
      held: /FROM rewrite_messages/,
      open: async () => {
        await openTab("Rewrite")();
        await screen.findByRole("option", { name: "Space" });
        fireEvent.change(screen.getByRole("combobox", { name: "Category" }), { target: { value: "1" } });
      },
      empty: "Send a script to start rewriting",
    },
  ])("$list shows its loading style, and its empty state only once the load has ended", async ({ held, open, empty }) => {
    const release = shell.holdOn(held);
    renderPage("/scripts");
    await open();
    await waitFor(() => expect(document.querySelector('[aria-busy="true"]')).toBeTruthy());
    expect(screen.queryByText(empty)).toBeNull();
    release();
    expect(await screen.findByText(empty)).toBeTruthy();
    expect(document.querySelector('[aria-busy="true"]')).toBeNull();
  }, 30_000);
});

describe("Scraped tab loading", () => {
  it("reads the categories' channels once, beside the categories, with no empty state before the cards", async () => {
    const release = shell.holdOn(/SELECT c\.id, c\.name, c\.color FROM categories c/);
    renderPage("/scripts");
    const channelReads = () => shell.statements.filter((q) => q.includes("AS link_category_id")).length;
    await waitFor(() => expect(channelReads()).toBe(1));
    expect(screen.queryByText("No scripts yet")).toBeNull();
    expect(screen.queryByTestId("category-card")).toBeNull();
    release();
    const card = await screen.findByTestId("category-card");
    await waitFor(() => expect(card.querySelector(".category-card__placeholder")).toBeNull());
    expect(card.textContent).toContain("Space");
    expect(channelReads()).toBe(1);
  }, 30_000);

  it("reads the categories' statistics beside the categories, and shows each card's count from that read", async () => {
    db.exec(`
      INSERT INTO categories (id, name, archived) VALUES (2, 'Archived', 1);
      INSERT INTO script_jobs (id, channel_id, channel_name, category_id) VALUES (2, 'UCa', 'Astro', 2);
      INSERT INTO scripts (job_id, video_id, title, text, word_count, status) VALUES (2, 'v2', 'Sun', 'Hot.', 1, 'scraped');
    `);
    const release = shell.holdOn(/SELECT c\.id, c\.name, c\.color FROM categories c/);
    renderPage("/scripts");
    const statsReads = () => shell.statements.filter((q) => q.includes("AS stats_category_id")).length;
    await waitFor(() => expect(statsReads()).toBe(1));
    release();
    const card = await screen.findByTestId("category-card");
    await waitFor(() => expect(card.textContent).toContain("1 script"));
    expect(screen.getAllByTestId("category-card")).toHaveLength(1);
  }, 30_000);

  it("asks for the cards' reads before the statistics bar's and the side panels', which still show their figures", async () => {
    renderPage("/scripts");
    await screen.findByTestId("category-card");
    const figure = (label: string) => screen.getByText(label).parentElement?.querySelector("strong")?.textContent;
    await waitFor(() => expect(figure("Total Scripts")).toBe("1"));
    await waitFor(() => expect(figure("Waiting to be rewritten")).toBe("1"));
    expect([figure("Categories"), figure("Most Active"), figure("Waiting for VoiceLab"), figure("Scripts in Vault")]).toEqual(["1", "Space", "0", "0"]);
    expect(await screen.findByText("No activity yet")).toBeTruthy();

    const first = (pattern: RegExp) => shell.statements.findIndex((q) => pattern.test(q));
    const cardReads = CARD_READS.map(first);
    const panelReads = [...PANEL_READS, /^SELECT DISTINCT j\.category_id FROM script_jobs/].map(first);
    expect([...cardReads, ...panelReads].every((i) => i >= 0)).toBe(true);
    expect(Math.max(...cardReads)).toBeLessThan(Math.min(...panelReads));
  }, 30_000);
});

describe("Scraped tab's first cards", () => {
  it.each([
    ["the counts", /j\.category_id, COUNT\(\*\) AS count, MAX\(j\.created_at\)/],
    ["the channels and their cached pictures", /AS link_category_id/],
    ["the channels' view history", /FROM channel_stats_history ORDER BY date/],
  ])("wait for %s read beside the categories, then come whole: no placeholders, no zero count", async (_, held) => {
    db.exec(`INSERT INTO channel_avatars (channel_id, avatar_url) VALUES ('UCa', 'data:image/png;base64,AAAA')`);
    const release = shell.holdOn(held);
    renderPage("/scripts");
    // the categories are in (a held read is recorded once it runs)
    await waitFor(() => expect(shell.statements.some((q) => q.startsWith("SELECT c.id, c.name, c.color FROM categories c"))).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(shell.statements.some((q) => held.test(q))).toBe(false);
    expect(screen.queryByTestId("category-card")).toBeNull();
    release();
    const card = await screen.findByTestId("category-card");
    expect(card.querySelector(".category-card__placeholder")).toBeNull();
    expect(card.textContent).toContain("1 script");
    expect(card.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,AAAA");
    // the tab's own read of the cache answered for the card's avatars
    expect(shell.statements.filter((q) => q.includes("FROM channel_avatars WHERE channel_id IN (?"))).toHaveLength(0);
  }, 30_000);
});

describe("a visit that waits for the Scripts page's code", () => {
  it("reads the cards' data beside the download: the tab takes those reads, reads none twice, and keeps a picture stored meanwhile", async () => {
    const client = newClient();
    startScrapedTabReads(client);
    const reads = [...CARD_READS, ...PANEL_READS];
    const counts = () => reads.map((pattern) => shell.statements.filter((q) => pattern.test(q)).length);
    const once = reads.map(() => 1);
    await waitFor(() => expect(counts()).toEqual(once));
    // the cache had no picture when it was read; one is stored before the page arrives
    expect(await fetchAndCacheMissingAvatar("UCa")).toBe(PICTURE);
    await waitFor(() => expect(client.isFetching()).toBe(0));

    // the reads have answered: the tab comes with its cards in its first drawing
    let cardsInFirstDrawing: boolean | null = null;
    const drawings = new MutationObserver(() => {
      if (cardsInFirstDrawing === null && document.querySelector(".scraped-tab"))
        cardsInFirstDrawing = document.querySelector(".scraped-tab [data-testid='category-card']") !== null;
    });
    drawings.observe(document.body, { childList: true, subtree: true });
    renderPage("/scripts", client);
    const card = await screen.findByTestId("category-card");
    drawings.disconnect();
    expect(cardsInFirstDrawing).toBe(true);
    expect(card.querySelector(".category-card__placeholder")).toBeNull();
    expect(card.textContent).toContain("1 script");
    await waitFor(() => expect(card.querySelector("img")?.getAttribute("src")).toBe(PICTURE));
    // an idle moment later the card has not fetched the picture again, and no read was repeated
    await new Promise((resolve) => setTimeout(resolve, 400));
    expect(avatarFetches).toEqual(["UCa"]);
    expect(counts()).toEqual(once);
    // the statistics bar showed the early read's figure
    expect(screen.getByText("Total Scripts").parentElement?.querySelector("strong")?.textContent).toBe("1");
  }, 30_000);

  it("a later visit reads the statistics bar's and side panels' figures again", async () => {
    const client = newClient();
    const counts = () => PANEL_READS.map((pattern) => shell.statements.filter((q) => pattern.test(q)).length);
    const first = renderPage("/scripts", client);
    await waitFor(() => expect(counts()).toEqual([1, 1, 1]));
    first.unmount();
    const now = Date.now();
    vi.spyOn(Date, "now").mockImplementation(() => now + 2500);
    renderPage("/scripts", client);
    await waitFor(() => expect(counts()).toEqual([2, 2, 2]));
  }, 30_000);
});

describe("Scraped tab's avatar map", () => {
  it("answers for the cache: the avatars fetch without a lookup, and a card mounted later shows the picture stored meanwhile", async () => {
    renderPage("/scripts");
    // the tab's read found no picture: the card's avatar fetches it once the page is idle, and it is stored
    const card = await screen.findByTestId("category-card");
    await waitFor(() => expect(card.querySelector("img")?.getAttribute("src")).toBe(PICTURE));
    expect(avatarFetches).toEqual(["UCa"]);
    await waitFor(() => expect(db.prepare("SELECT avatar_url FROM channel_avatars WHERE channel_id = 'UCa'").get()).toEqual({ avatar_url: PICTURE }));
    // the tab's map answered for the cache: the fetch did not look it up again
    expect(shell.statements.filter((q) => q.includes("FROM channel_avatars WHERE channel_id IN (?"))).toHaveLength(0);

    // the card leaves and comes back: its new avatar takes the picture from the tab's map
    const search = screen.getByPlaceholderText("Search categories...");
    fireEvent.change(search, { target: { value: "nothing" } });
    expect(await screen.findByText('No categories match "nothing"')).toBeTruthy();
    fireEvent.change(search, { target: { value: "" } });
    const again = await screen.findByTestId("category-card");
    expect(again.querySelector("img")?.getAttribute("src")).toBe(PICTURE);
    // an idle moment later, still the one fetch
    await new Promise((resolve) => setTimeout(resolve, 400));
    expect(avatarFetches).toEqual(["UCa"]);
  }, 30_000);
});

describe("statistics of every live category narrowed to the listed ones", () => {
  const stats = (n: number) => ({ script_count: n, last_scraped: "2026-01-01", channels: [] });
  const zero = { script_count: 0, last_scraped: null, channels: [] };
  it.each([
    ["listed and read", [{ 1: stats(3), 2: stats(1) }, { 1: 2 }], [1, 2], [{ 1: stats(3), 2: stats(1) }, { 1: 2 }]],
    ["read but not listed: left out", [{ 1: stats(3), 9: stats(5) }, { 9: 1 }], [1], [{ 1: stats(3) }, {}]],
    ["listed, not read (no live scripts): a zero count", [{}, {}], [4], [{ 4: zero }, {}]],
    ["a failed read stays failed", [null, null], [1], [null, null]],
  ] as const)("%s", (_, read, list, expected) => {
    expect(listedStatistics(read as never, [...list])).toEqual(expected);
  });
});

describe("reset globals", () => {
  it("are published in development builds only", () => {
    delete window.clearAllScriptData;
    delete window.resetAppData;
    publishResetGlobals(false);
    expect(window.clearAllScriptData).toBeUndefined();
    expect(window.resetAppData).toBeUndefined();
    publishResetGlobals(true);
    expect(typeof window.clearAllScriptData).toBe("function");
    expect(typeof window.resetAppData).toBe("function");
  });
});
