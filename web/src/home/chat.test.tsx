import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type Database from "better-sqlite3";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installSqlShell, openTestDatabase } from "../data/testing/sqliteShell";
import { useAssistantChat } from "./useAssistantChat";

interface StoredSession {
  id: string;
  name: string;
  messages: { role: string; content: string; timestamp: string }[];
}

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
let client: QueryClient;
let sessions: StoredSession[];
/** What the relay answers next: a text, or an Error to fail with. Title requests are answered apart. */
let replies: (string | Error)[];
let titleReply: string | Error;
let relayCalls: { messages: { role: string; content: string }[]; systemPrompt?: string }[];

const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  db = openTestDatabase();
  sessions = [];
  replies = [];
  titleReply = '"Milk Run"';
  relayCalls = [];
  const find = (id: unknown) => sessions.find((s) => s.id === id);
  shell = installSqlShell(db, {
    create_chat_session: ({ name }) => {
      const id = `s${sessions.length + 1}`;
      sessions.push({ id, name: String(name), messages: [] });
      return id;
    },
    add_message_to_session: ({ sessionId, role, content }) => {
      const s = find(sessionId);
      if (!s) throw "Failed to get session: Query returned no rows";
      s.messages.push({ role: String(role), content: String(content), timestamp: "2026-01-01 10:00:00" });
      return null;
    },
    rename_chat_session: ({ sessionId, newName }) => {
      const s = find(sessionId);
      if (s) s.name = String(newName);
      return null;
    },
    chat_with_claude: ({ messages, systemPrompt }) => {
      const call = { messages: messages as { role: string; content: string }[], systemPrompt: systemPrompt as string };
      if (call.systemPrompt?.startsWith("You generate short")) {
        if (titleReply instanceof Error) throw titleReply.message;
        return titleReply;
      }
      relayCalls.push(call);
      const next = replies.shift() ?? "ok";
      if (next instanceof Error) throw next.message;
      return next;
    },
  });
  client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
});
afterEach(() => {
  client.clear();
  shell.uninstall();
});

function renderChat(authToken = "token") {
  return renderHook(
    () => useAssistantChat({ authToken, buildSystemPrompt: (channel) => `PROMPT${channel ? `+${channel}` : ""}`, random: () => 0 }),
    { wrapper },
  );
}

type Chat = ReturnType<typeof renderChat>["result"];
const send = (result: Chat, text: string) => act(() => result.current.sendUserMessage(text));
const shown = (result: Chat) => result.current.messages.map((m) => `${m.role}: ${m.content}`);
const taskTitles = () => (db.prepare("SELECT title FROM tasks ORDER BY id").all() as { title: string }[]).map((t) => t.title);

describe("the assistant chat", () => {
  it("adds a task from the command, stores the conversation and names it", async () => {
    const { result } = renderChat();
    await send(result, "/TASK Buy milk");
    expect(taskTitles()).toEqual(["Buy milk"]);
    expect(shown(result)).toEqual([
      "user: /task Buy milk",
      'assistant: Done — added "Buy milk" to your to-do list. Anything else I can help with?',
    ]);
    expect(sessions[0].messages.map((m) => m.content)).toEqual(shown(result).map((l) => l.replace(/^\w+: /, "")));
    await waitFor(() => expect(sessions[0].name).toBe("Milk Run"));

    // The bare command word is an ordinary message with the whole conversation before it.
    replies = ["Sure."];
    await send(result, "/task   ");
    expect(taskTitles()).toEqual(["Buy milk"]);
    expect(relayCalls[0].messages.map((m) => m.content)).toEqual([
      "/task Buy milk",
      'Done — added "Buy milk" to your to-do list. Anything else I can help with?',
      "/task",
    ]);
    expect(relayCalls[0].systemPrompt).toBe("PROMPT");
  });

  it("runs the clear dialogue: a negation keeps the tasks, other text goes on, yes clears both lists", async () => {
    db.exec(`INSERT INTO tasks (title, type) VALUES ('a', 'ongoing'), ('b', 'ongoing');
             INSERT INTO tasks (title, type, status, completed_at) VALUES ('c', 'today', 'completed', datetime('now'))`);
    const { result } = renderChat();
    await send(result, "please clear my tasks now");
    expect(shown(result).at(-1)).toBe("assistant: Are you sure you want to clear all 3 tasks from your list? This cannot be undone.");
    await send(result, "no, don't clear them");
    expect(shown(result).slice(-2)).toEqual(["user: No, keep them", expect.stringMatching(/^assistant: No worries, your tasks are safe\. /)]);
    expect(result.current.awaitingClear).toBe(false);
    expect(taskTitles()).toEqual(["a", "b", "c"]);

    await send(result, "clear the list");
    replies = ["What do you know?"];
    await send(result, "I know");
    expect(shown(result).slice(-2)).toEqual(["user: I know", "assistant: What do you know?"]);
    expect(result.current.awaitingClear).toBe(true);
    await send(result, "Yes please");
    expect(shown(result).slice(-2)).toEqual(["user: Yes, clear it", expect.stringMatching(/^assistant: Done — cleared 3 tasks from your list\. /)]);
    expect(taskTitles()).toEqual([]);

    await send(result, "wipe my list");
    expect(shown(result).at(-1)).toMatch(/^assistant: Your task list is already empty\. /);
  });

  it("turns reply tags into tasks, skipping pending titles and reporting a refused type", async () => {
    db.exec("INSERT INTO tasks (title, type) VALUES ('Edit Video', 'today')");
    const { result } = renderChat();
    replies = ['Task noted — anything else I can help with?\n<tasks>[{"title":"edit video","type":"today"},{"title":"Post","type":"ongoing"}]</tasks>'];
    await send(result, "I need to edit video and post daily");
    expect(taskTitles()).toEqual(["Edit Video", "Post"]);
    expect(shown(result).at(-1)).toBe("assistant: Task noted — anything else I can help with?");

    replies = ['Done <task>{"title":"Odd","type":"weekly"}</task>'];
    await send(result, "weekly thing");
    expect(shown(result).slice(-2)).toEqual(["assistant: Done", "assistant: Sorry, I encountered an error. Please try again."]);
    expect(taskTitles()).toEqual(["Edit Video", "Post"]);
  });

  it("answers a failed request with the error reply and names the conversation from a long seed", async () => {
    titleReply = new Error("API error (500): down");
    const { result } = renderChat();
    replies = [new Error("Failed to send request: refused")];
    const seed = "How do I grow a channel about vintage synthesizers fast?";
    await send(result, seed);
    expect(shown(result)).toEqual([`user: ${seed}`, "assistant: Sorry, I encountered an error. Please try again."]);
    await waitFor(() => expect(sessions[0].name).toBe(`${seed.slice(0, 40)}...`));
  });

  it("does nothing without a session token", async () => {
    const { result } = renderChat("");
    await send(result, "hello");
    expect(result.current.messages).toEqual([]);
    expect(sessions).toEqual([]);
  });
});
