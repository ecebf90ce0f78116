import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type Database from "better-sqlite3";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDeleteChannel, useSaveChannel } from "../data";
import { installSqlShell, openTestDatabase } from "../data/testing/sqliteShell";
import { useAssistantContext } from "./useAssistantContext";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
let client: QueryClient;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  db = openTestDatabase();
  shell = installSqlShell(db, {});
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
});
afterEach(() => {
  client.clear();
  shell.uninstall();
  vi.restoreAllMocks();
});

const channel = (id: string, name: string) => ({
  id,
  name,
  profile_picture: null,
  subscriber_count: 1200,
  total_views: 5,
  video_count: 3,
});

describe("the assistant's app context", () => {
  // A competitor saved or removed elsewhere in the app (Research, a Channel page) is in the next prompt,
  // not minutes later.
  it("follows saved channels as they are saved and removed", async () => {
    db.prepare("INSERT INTO channels (id, name, subscriber_count) VALUES ('c1', 'Old Friend', 10)").run();
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    const { result } = renderHook(
      () => ({ context: useAssistantContext(), save: useSaveChannel(), remove: useDeleteChannel() }),
      { wrapper },
    );
    await waitFor(() => expect(result.current.context.contextString).toContain("Old Friend"));

    await act(() => result.current.save.mutateAsync(channel("c2", "New Rival")));
    await waitFor(() => expect(result.current.context.contextString).toContain("New Rival"));
    expect(result.current.context.buildAssistantSystemPrompt()).toContain("New Rival");

    await act(() => result.current.remove.mutateAsync("c1"));
    await waitFor(() => expect(result.current.context.contextString).not.toContain("Old Friend"));
    expect(result.current.context.contextString).toContain("[TRACKED CHANNELS] (1 total");
  });
});
