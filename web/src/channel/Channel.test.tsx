import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type Database from "better-sqlite3";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ScrapeProgressProvider } from "../shell/progress/ScrapeProgressProvider";
import { installSqlShell, openTestDatabase } from "../data/testing/sqliteShell";
import { ToastProvider } from "../shell/toast/ToastProvider";
import Channel from "./Channel";

vi.mock("../shell/auth/AuthProvider", () => ({
  useAuth: () => ({ session: { access_token: "tok" }, user: { id: "user-1" }, isLoading: false, isAuthenticated: true }),
}));

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
let answerDetails: () => void;
let detailsAsked: number;

beforeEach(() => {
  // jsdom has no IntersectionObserver: the list's end is never seen, so one page is listed
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
  vi.spyOn(console, "error").mockImplementation(() => {});
  db = openTestDatabase();
  // one Short of the channel already scraped
  db.exec(`
    INSERT INTO script_jobs (id, channel_id, channel_name) VALUES (1, 'UCa', 'Astro');
    INSERT INTO scripts (job_id, video_id, title, text, word_count, status) VALUES (1, 'v1', 'Moon', 'The moon is far.', 4, 'scraped');
  `);
  const details = new Promise<void>((resolve) => (answerDetails = resolve));
  detailsAsked = 0;
  shell = installSqlShell(db, {
    get_channel_details: async () => {
      detailsAsked++;
      await details;
      return { id: "UCa", title: "Astro", description: "", thumbnail: "", subscriber_count: 10, view_count: 100, video_count: 2, custom_url: "" };
    },
    get_channel_shorts: () => [
      { id: "v1", title: "Moon", thumbnail: "", published_at: "", view_count: 50 },
      { id: "v2", title: "Sun", thumbnail: "", published_at: "", view_count: 40 },
    ],
    get_bulk_transcripts: ({ videoIds }) => ({
      successful: [],
      failed: (videoIds as string[]).map((video_id) => ({ video_id, error: "No English captions available" })),
    }),
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  shell.uninstall();
});

function renderChannelPage() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <ToastProvider>
        <ScrapeProgressProvider>
          <MemoryRouter initialEntries={["/channel/UCa"]}>
            <Routes>
              <Route path="/channel/:id" element={<Channel />} />
            </Routes>
          </MemoryRouter>
        </ScrapeProgressProvider>
      </ToastProvider>
    </QueryClientProvider>,
  );
}

describe("Channel page", () => {
  it("marks a Short whose scrape got no transcript with the reason, and reports the run as failed", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    db.exec(`INSERT INTO categories (id, name) VALUES (3, 'K'); INSERT INTO channels (id, name) VALUES ('UCa', 'Astro');
             INSERT INTO channel_categories VALUES ('UCa', 3)`);
    answerDetails();
    renderChannelPage();
    await screen.findByText("Sun");
    const sun = () => screen.getAllByTestId("short-card").find((card) => card.getAttribute("data-video-id") === "v2")!;
    fireEvent.click(sun(), { ctrlKey: true });
    fireEvent.click(await screen.findByRole("button", { name: "Scrape 1 Scripts" }));

    const toast = await screen.findByText("Scraped 0/1 scripts from Astro");
    expect(toast.closest('[data-testid="toast"]')?.className).toContain("toast--error");
    expect(sun().querySelector('[data-testid="short-card-failure"]')?.textContent).toBe(
      "No transcript: No English captions available",
    );
    expect(sun().querySelector('[title="No transcript: No English captions available"]')).toBeTruthy();
  }, 20000);

  it("reads the channel's scraped videos and categories while its details are still on their way, and shows them once they come", async () => {
    renderChannelPage();
    await waitFor(() => {
      const read = shell.statements.join("\n");
      expect(read).toMatch(/video_id/);
      expect(read).toMatch(/channel_categories/);
      expect(read).toMatch(/FROM categories/);
    });
    expect(screen.queryByText("Moon")).toBeNull();

    answerDetails();
    expect(await screen.findByText("Moon")).toBeTruthy();
    // the Short already scraped carries its mark; no store read was asked for a second time
    const moon = screen.getAllByTestId("short-card").find((card) => card.getAttribute("data-video-id") === "v1")!;
    await waitFor(() => expect(moon.querySelector('[title="Already scraped"]')).toBeTruthy());
    for (const read of [/SELECT DISTINCT s\.video_id/, /FROM categories WHERE/, /FROM channel_categories/, /SELECT \* FROM channels WHERE/]) {
      expect(shell.statements.filter((q) => read.test(q))).toHaveLength(1);
    }
    expect(detailsAsked).toBe(1);
  });
});
