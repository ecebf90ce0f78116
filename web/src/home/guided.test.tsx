import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type Database from "better-sqlite3";
import type { ReactNode } from "react";
import { MemoryRouter } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConnectedChannel } from "../data";
import { installSqlShell, openTestDatabase } from "../data/testing/sqliteShell";
import { fetchTopVideoTranscripts, getChannelAccessToken } from "./guidedData";
import { useAssistantChat } from "./useAssistantChat";
import { useGuidedActions } from "./useGuidedActions";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
let client: QueryClient;
let relay: { messages: { role: string; content: string }[]; systemPrompt?: string }[];
let refreshed: unknown[];
let topVideoCalls: { channelId: string; startDate: string }[];

const channel = (id: string, extra: Partial<ConnectedChannel> = {}): ConnectedChannel => ({
  id,
  name: `Channel ${id}`,
  profile_picture: null,
  subscriber_count: 1000,
  refresh_token: "rt",
  access_token: "at",
  token_expires_at: Math.floor(Date.now() / 1000) + 3600,
  connected_at: "2026-01-01",
  is_oauth: true,
  channel_color: null,
  ...extra,
});

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  db = openTestDatabase();
  relay = [];
  refreshed = [];
  topVideoCalls = [];
  let n = 0;
  shell = installSqlShell(db, {
    create_chat_session: () => `s${++n}`,
    add_message_to_session: () => null,
    rename_chat_session: () => null,
    chat_with_claude: ({ messages, systemPrompt }) => {
      if (String(systemPrompt).startsWith("You generate short")) return "A title";
      relay.push({ messages: messages as never, systemPrompt: systemPrompt as string });
      return "Sure thing.";
    },
    youtube_oauth_refresh: (args) => {
      refreshed.push(args);
      return { access_token: "fresh", refresh_token: "rt", expires_at: 9_999_999_999 };
    },
    youtube_get_top_videos: ({ channelId, startDate }) => {
      topVideoCalls.push({ channelId: String(channelId), startDate: String(startDate) });
      return [
        { video_id: "v1", title: "Best Short", thumbnail: "", views: 5000, watch_time_minutes: 1, average_view_duration: 20 },
        { video_id: "v2", title: "Second", thumbnail: "", views: 100, watch_time_minutes: 1, average_view_duration: 20 },
      ];
    },
    youtube_get_video_detailed_stats: () => ({
      engaged_views: 4000,
      average_view_duration: 21.25,
      traffic_sources: [{ source_type: "SHORTS", display_name: "Shorts feed", views: 4500 }],
    }),
    get_bulk_transcripts: ({ videoIds }) => ({
      successful: [{ video_id: (videoIds as string[])[0], title: "Best Short", text: "hello", word_count: 1, segments: [] }],
      failed: [{ video_id: "v2", error: "no captions" }],
    }),
  });
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
});
afterEach(() => {
  client.clear();
  shell.uninstall();
});

describe("getChannelAccessToken", () => {
  it.each([
    ["30 s from expiry is refreshed and stored", 30, "fresh", 1],
    ["2 min from expiry is used", 120, "at", 0],
  ])("%s", async (_name, left, token, refreshes) => {
    const now = 1_000_000;
    db.prepare("INSERT INTO my_channels (id, name, connected_at) VALUES ('c1', 'x', '2026')").run();
    expect(await getChannelAccessToken(channel("c1", { token_expires_at: now + left }), now)).toBe(token);
    expect(refreshed).toHaveLength(refreshes);
    if (refreshes) {
      const row = db.prepare("SELECT token_expires_at FROM my_channels WHERE id = 'c1'").get() as { token_expires_at: number };
      expect(row.token_expires_at).toBe(9_999_999_999);
    }
  });

  it("has none for a channel without OAuth", async () => {
    expect(await getChannelAccessToken(channel("c1", { is_oauth: false }))).toBeNull();
    expect(await getChannelAccessToken(channel("c1", { refresh_token: null }))).toBeNull();
  });

  it("drops failed transcripts", async () => {
    expect(await fetchTopVideoTranscripts(channel("c1"))).toEqual([{ title: "Best Short", text: "hello" }]);
  });
});

function renderGuided(channels: ConnectedChannel[]) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <MemoryRouter>{children}</MemoryRouter>
    </QueryClientProvider>
  );
  return renderHook(
    () => {
      const chat = useAssistantChat({ authToken: "tok", buildSystemPrompt: (c) => `SYS${c ? `+${c}` : ""}`, random: () => 0 });
      const guided = useGuidedActions(chat, channels, () => 0);
      return { chat, guided };
    },
    { wrapper },
  );
}

type R = ReturnType<typeof renderGuided>["result"];
const shown = (r: R) => r.current.chat.messages.map((m) => `${m.role}: ${m.content}`);
const clicks = () => (db.prepare("SELECT suggestion_id FROM suggestion_clicks").all() as { suggestion_id: string }[]).map((r) => r.suggestion_id);

describe("guided actions", () => {
  it("picks three chips once and stores their ids", async () => {
    const { result } = renderGuided([]);
    await waitFor(() => expect(result.current.guided.isInitialized).toBe(true));
    const stored = db.prepare("SELECT value FROM settings WHERE key = 'last_shown_suggestions'").get() as { value: string };
    expect(JSON.parse(stored.value)).toEqual(result.current.guided.suggestions.map((s) => s.id));
  });

  it("analyses the top Short of the only channel without showing the prompt", async () => {
    const { result } = renderGuided([channel("c1")]);
    await act(() => result.current.guided.runSuggestion("analyse_top_performing", "Analyse my top performing Short"));
    expect(relay).toHaveLength(1);
    const last = relay[0].messages.at(-1)!.content;
    expect(last).toContain('Video: "Best Short"\n- Views: 5,000\n- Engaged Views: 4,000\n- Average Watch Time: 21.3 seconds\n- Top Traffic Sources:\n- Shorts feed: 4,500 views');
    expect(relay[0].systemPrompt).toContain("SYS+");
    expect(shown(result)).toEqual(["assistant: Analysing your top performing Short from Channel c1...", "assistant: Sure thing."]);
    expect(clicks()).toEqual(["analyse_top_performing"]);
    expect(result.current.guided.context.pendingAction).toBeNull();
  });

  it("asks for a channel with two, then plans for the chosen one", async () => {
    const { result } = renderGuided([channel("c1"), channel("c2")]);
    await act(() => result.current.guided.runSuggestion("what_post_this_week", "x"));
    expect(shown(result)).toEqual(["assistant: Which channel should I create a posting plan for?"]);
    expect(result.current.guided.showChannelButtons).toBe(true);
    await act(() => result.current.guided.chooseChannelForAction(result.current.guided.channels[1]));
    expect(topVideoCalls.map((c) => c.channelId)).toEqual(["c2"]);
    expect(relay[0].messages.at(-1)!.content).toContain('1. "Best Short" - 5,000 views\n2. "Second" - 100 views');
  });

  it("compares the first two of three channels", async () => {
    const { result } = renderGuided([channel("c1"), channel("c2", { is_oauth: false }), channel("c3")]);
    await act(() => result.current.guided.runSuggestion("compare_channels", "x"));
    const prompt = relay[0].messages.at(-1)!.content;
    expect(prompt).toContain("Channel: Channel c1\n- Subscribers: 1,000\n- Videos in last 30 days: 2");
    expect(prompt).toContain("Channel: Channel c2\n- Analytics not available (URL-based channel)");
    expect(prompt).not.toContain("Channel c3\n");
    expect(relay[0].systemPrompt).toContain("Channel c3");
  });

  it("answers a channel without OAuth with the error reply", async () => {
    const { result } = renderGuided([channel("c1", { is_oauth: false })]);
    await act(() => result.current.guided.runSuggestion("analyse_hooks_payoff", "x"));
    expect(shown(result).at(-1)).toBe(
      "assistant: Sorry, I encountered an error: Analytics not available for URL-based channels. Please try again.",
    );
    expect(relay).toHaveLength(0);
  });

  it("asks exactly three questions before diagnosing growth", async () => {
    const { result } = renderGuided([channel("c1")]);
    await act(() => result.current.guided.runSuggestion("why_growing_slowly", "x"));
    for (const answer of ["6 months", "3", "cooking"]) {
      await waitFor(() => expect(result.current.chat.typedTextHandlerRef.current).not.toBeNull());
      await act(async () => {
        await result.current.chat.sendUserMessage(answer);
      });
    }
    expect(shown(result).filter((l) => l.startsWith("assistant:") && l.endsWith("?"))).toEqual([
      "assistant: Let me understand your situation better. How long have you been posting?",
      "assistant: How often do you post per week?",
      "assistant: What niche are you in?",
    ]);
    expect(relay).toHaveLength(1);
    expect(relay[0].messages.at(-1)!.content).toContain("- How long posting: 6 months\n- Posts per week: 3\n- Niche: cooking");
  });

  // Each action records its own lines (progress, questions, the channel chosen) before it asks; from a
  // fresh chat its request is the prompt alone, and what is typed afterwards never opens with the
  // assistant's turn either.
  it.each([
    ["analyse_top_performing", [channel("c1")], []],
    ["analyse_hooks_payoff", [channel("c1"), channel("c2")], ["choose"]],
    ["what_post_this_week", [channel("c1"), channel("c2")], ["choose"]],
    ["compare_channels", [channel("c1"), channel("c2")], []],
    ["give_hook", [], ["cooking"]],
    ["why_growing_slowly", [channel("c1")], ["6 months", "3", "cooking"]],
  ] as const)("%s sends the prompt as the request's first message", async (id, channels, steps) => {
    const { result } = renderGuided([...channels]);
    await act(() => result.current.guided.runSuggestion(id, "label"));
    for (const step of steps) {
      if (step === "choose") {
        await act(() => result.current.guided.chooseChannelForAction(result.current.guided.channels[0]));
        continue;
      }
      await waitFor(() => expect(result.current.chat.typedTextHandlerRef.current).not.toBeNull());
      await act(async () => {
        await result.current.chat.sendUserMessage(step);
      });
    }
    expect(relay).toHaveLength(1);
    expect(relay[0].messages.map((m) => m.role)).toEqual(["user"]);
    expect(shown(result)[0]).toMatch(/^assistant: /);

    await waitFor(() => expect(result.current.chat.typedTextHandlerRef.current).toBeNull());
    await act(async () => {
      await result.current.chat.sendUserMessage("thanks, and then?");
    });
    expect(relay).toHaveLength(2);
    // The follow-up carries the action's prompt and its answer, then the new text.
    const followUp = relay[1].messages;
    expect(followUp[0].role).toBe("user");
    expect(followUp.slice(-3)).toEqual([relay[0].messages[0], { role: "assistant", content: "Sure thing." }, { role: "user", content: "thanks, and then?" }]);
  });

  it("lists the built-in trending niches without asking the model", async () => {
    const { result } = renderGuided([]);
    await act(() => result.current.guided.runSuggestion("trending_niches", "x"));
    expect(shown(result).at(-1)).toMatch(/^assistant: Here are the trending niches right now:\n\n\*\*1\. AI & Automation\*\*\nTools/);
    expect(relay).toHaveLength(0);
  });
});
