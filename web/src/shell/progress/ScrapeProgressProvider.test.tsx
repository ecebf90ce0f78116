import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, render, renderHook, screen } from "@testing-library/react";
import type Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installSqlShell, openTestDatabase, transcriptOfEveryVideo } from "../../data/testing/sqliteShell";
import { ToastProvider } from "../toast/ToastProvider";
import { ScrapeProgressProvider, useScrapeProgress } from "./ScrapeProgressProvider";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
let client: QueryClient;

const ids = (sql: string) => (db.prepare(sql).all() as { id: unknown }[]).map((r) => r.id);

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  db = openTestDatabase();
  db.exec("INSERT INTO channels (id, name) VALUES ('solo', 'Solo')");
  shell = installSqlShell(db, { get_bulk_transcripts: transcriptOfEveryVideo });
  client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity, refetchOnMount: false } } });
});
afterEach(() => {
  client.clear();
  shell.uninstall();
});

describe("ScrapeProgressProvider", () => {
  function Starter() {
    const { progress, startBackgroundScrape } = useScrapeProgress();
    return (
      <button onClick={() => startBackgroundScrape({ channelId: "solo", channelName: "Solo", videoIds: ["a", "b"] })}>
        {progress ? `running ${progress.current}/${progress.total}` : "idle"}
      </button>
    );
  }

  it("runs a scrape in the background and reports it in a toast", async () => {
    render(
      <QueryClientProvider client={client}>
        <ToastProvider>
          <ScrapeProgressProvider>
            <Starter />
          </ScrapeProgressProvider>
        </ToastProvider>
      </QueryClientProvider>,
    );
    act(() => screen.getByRole("button").click());
    await screen.findByText("Scraped 2/2 scripts from Solo");
    expect(screen.getByRole("button").textContent).toBe("idle");
    expect(screen.queryByTestId("scrape-notice")).toBeNull();
    expect(ids("SELECT id FROM script_jobs")).toEqual([1]);
  });

  it("refuses to be used outside its provider", () => {
    expect(() => renderHook(() => useScrapeProgress())).toThrow(
      "useScrapeProgress must be used within a ScrapeProgressProvider",
    );
  });
});
