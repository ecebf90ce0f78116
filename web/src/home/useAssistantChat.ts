import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useRef, useState } from "react";
import {
  addMessageToSession,
  chatWithClaude,
  createChatSession,
  deleteChatSession,
  getChatSession,
  getChatSessions,
  getCompletedTasks,
  getMyConnectedChannels,
  getTasks,
  invalidateKeys,
  queryKeys,
  renameChatSession,
  togglePinSession,
  useClearAllTasks,
  useCreateTasks,
  type ChatMessage,
  type ChatSessionSummary,
  type TaskInput,
} from "../data";
import { channelContextText } from "./assistantPrompt";
import {
  TITLE_SYSTEM_PROMPT,
  cleanTitle,
  fallbackTitle,
  parseTaskTags,
  pickClosingLine,
  replies,
  requestMessages,
  routeUserText,
  tasksToCreate,
  titleRequest,
  type ReplyTask,
} from "./chatLogic";
import { assistantContextKeys } from "./useAssistantContext";

export interface ShownMessage {
  role: "user" | "assistant";
  content: string;
  /** ISO-8601 UTC for messages recorded here; the store's UTC text for loaded ones. */
  timestamp: string;
}

/** A guided action waiting for typed text receives it here instead of the assistant. */
export type TypedTextHandler = (text: string, isFirstMessage: boolean) => void | Promise<void>;

interface Options {
  authToken: string;
  buildSystemPrompt: (channelText?: string) => string;
  random?: () => number;
}

/** The conversation held by the chat view: recording, sending, task commands and the history list. */
export function useAssistantChat({ authToken, buildSystemPrompt, random }: Options) {
  const queryClient = useQueryClient();
  const createTasks = useCreateTasks();
  const clearAllTasks = useClearAllTasks();
  const connected = useQuery({ queryKey: assistantContextKeys.myConnectedChannels, queryFn: getMyConnectedChannels });

  const [messages, setMessages] = useState<ShownMessage[]>([]);
  const [sessionId, setSessionId] = useState<string | null>(null);
  const [awaitingClear, setAwaitingClear] = useState(false);
  const [sending, setSending] = useState(false);
  const [busy, setBusy] = useState(false);
  // Null until a read of the list has succeeded: a failed first read is not an empty history.
  const [history, setHistory] = useState<ChatSessionSummary[] | null>(null);
  const [historyLoading, setHistoryLoading] = useState(false);

  // The async steps read the latest values through refs: each send awaits the one before it.
  const messagesRef = useRef<ShownMessage[]>([]);
  const sessionRef = useRef<string | null>(null);
  const titlePendingRef = useRef(false);
  const titleSeedRef = useRef<string | null>(null);
  const lastClosingRef = useRef<string | null>(null);
  const awaitingRef = useRef(false);
  const typedTextHandlerRef = useRef<TypedTextHandler | null>(null);
  // The prompts of guided actions, which are sent but not shown, by the reply that answered them: a
  // later request repeats them so the model sees what it answered.
  const askedWithRef = useRef(new WeakMap<ShownMessage, string>());
  const askedWith = useCallback((reply: ShownMessage) => askedWithRef.current.get(reply), []);

  const showMessages = (next: ShownMessage[]) => {
    messagesRef.current = next;
    setMessages(next);
  };
  const setCurrentSession = (id: string | null) => {
    sessionRef.current = id;
    setSessionId(id);
  };
  const setAwaiting = (value: boolean) => {
    awaitingRef.current = value;
    setAwaitingClear(value);
  };

  const nextClosingLine = useCallback(() => {
    const line = pickClosingLine(lastClosingRef.current, random);
    lastClosingRef.current = line;
    return line;
  }, [random]);

  const generateSessionTitle = useCallback(
    async (seed: string, reply: string) => {
      if (!authToken) return fallbackTitle(seed);
      try {
        const answer = await chatWithClaude(authToken, [{ role: "user", content: titleRequest(seed, reply) }], TITLE_SYSTEM_PROMPT);
        return cleanTitle(answer);
      } catch (err) {
        console.error("Failed to generate session name:", err);
        return fallbackTitle(seed);
      }
    },
    [authToken],
  );

  const recordMessage = useCallback(
    async (role: "user" | "assistant", content: string, isFirstMessage = false): Promise<string> => {
      showMessages([...messagesRef.current, { role, content, timestamp: new Date().toISOString() }]);
      let id = sessionRef.current;
      if (!id) {
        id = await createChatSession("New Chat");
        if (!id) {
          console.error("Failed to create chat session");
          return "";
        }
        setCurrentSession(id);
        titlePendingRef.current = true;
      }
      if (isFirstMessage && role === "user") titleSeedRef.current = content;
      await addMessageToSession(id, role, content);
      const seed = titleSeedRef.current;
      if (role === "assistant" && titlePendingRef.current && seed) {
        titlePendingRef.current = false;
        const named = id;
        // In the background: the title renames the conversation it was made for, whatever is open then.
        void generateSessionTitle(seed, content).then((title) =>
          renameChatSession(named, title).catch((err) => console.error("Failed to rename session:", err)),
        );
      }
      return id;
    },
    [generateSessionTitle],
  );

  const refreshTasks = useCallback(() => invalidateKeys(queryClient, [queryKeys.tasks]), [queryClient]);

  const createTasksFromReply = useCallback(
    async (replyTasks: ReplyTask[]) => {
      if (replyTasks.length === 0) return;
      const pending = await getTasks();
      const fresh = tasksToCreate(
        replyTasks,
        pending.map((t) => t.title),
      );
      if (fresh.length === 0) return;
      await createTasks.mutateAsync(fresh as TaskInput[]);
      await refreshTasks();
    },
    [createTasks, refreshTasks],
  );

  /** Sends the conversation so far plus `prompt`, records the cleaned reply and creates its tasks. */
  const requestReply = useCallback(
    async (before: ShownMessage[], prompt: string, channelText?: string, promptShown = true) => {
      try {
        const request: ChatMessage[] = requestMessages(before, prompt, askedWith);
        const reply = await chatWithClaude(authToken, request, buildSystemPrompt(channelText));
        const { cleanedResponse, tasks } = parseTaskTags(reply);
        const recorded = recordMessage("assistant", cleanedResponse);
        // recordMessage shows the reply before its first wait: it is the newest shown message now.
        if (!promptShown) askedWithRef.current.set(messagesRef.current[messagesRef.current.length - 1], prompt);
        await recorded;
        await createTasksFromReply(tasks);
      } catch (err) {
        console.error("Chat error:", err);
        await recordMessage("assistant", replies.error).catch((e) => console.error("Chat error:", e));
      }
    },
    [authToken, buildSystemPrompt, recordMessage, createTasksFromReply, askedWith],
  );

  const firstChannelText = useCallback(() => {
    const first = connected.data?.[0];
    return first ? channelContextText(first) : undefined;
  }, [connected.data]);

  /**
   * The sender of the guided actions. `before` is the conversation as it stood when the action began
   * (taken with `conversationSnapshot`), so the action's own progress lines and questions stay out.
   */
  const askAssistant = useCallback(
    async (
      prompt: string,
      channelText?: string,
      skipUserMessage = false,
      isFirstMessage = false,
      before: ShownMessage[] = messagesRef.current,
    ) => {
      if (!authToken) return;
      if (!skipUserMessage) await recordMessage("user", prompt, isFirstMessage);
      await requestReply(before, prompt, channelText, !skipUserMessage);
    },
    [authToken, recordMessage, requestReply],
  );

  const conversationSnapshot = useCallback(() => messagesRef.current, []);

  const addTaskFromCommand = useCallback(
    async (title: string, isFirstMessage: boolean) => {
      await recordMessage("user", `/task ${title}`, isFirstMessage);
      await createTasks.mutateAsync([{ title, type: "today", description: null }]);
      await refreshTasks();
      await recordMessage("assistant", replies.taskAdded(title, nextClosingLine()));
    },
    [recordMessage, createTasks, refreshTasks, nextClosingLine],
  );

  const askToClearTasks = useCallback(
    async (text: string, isFirstMessage: boolean) => {
      await recordMessage("user", text, isFirstMessage);
      // Counts what a clear deletes: the pending and the recently completed tasks.
      const [pending, completed] = await Promise.all([getTasks(), getCompletedTasks()]);
      const n = pending.length + completed.length;
      if (n === 0) {
        await recordMessage("assistant", replies.alreadyEmpty(nextClosingLine()));
        return;
      }
      setAwaiting(true);
      await recordMessage("assistant", replies.clearQuestion(n));
    },
    [recordMessage, nextClosingLine],
  );

  const confirmClearTasks = useCallback(
    async (isFirstMessage = false) => {
      setAwaiting(false);
      await recordMessage("user", replies.confirmLine, isFirstMessage);
      let deleted: number;
      try {
        deleted = await clearAllTasks.mutateAsync(undefined);
        await refreshTasks();
      } catch (err) {
        console.error("Failed to clear tasks:", err);
        await recordMessage("assistant", replies.clearError);
        return;
      }
      await recordMessage("assistant", replies.cleared(deleted, nextClosingLine()));
    },
    [recordMessage, clearAllTasks, refreshTasks, nextClosingLine],
  );

  const keepTasks = useCallback(
    async (isFirstMessage = false) => {
      setAwaiting(false);
      await recordMessage("user", replies.keepLine, isFirstMessage);
      await recordMessage("assistant", replies.kept(nextClosingLine()));
    },
    [recordMessage, nextClosingLine],
  );

  /** The input's submit; answers whether the text was taken. */
  const sendUserMessage = useCallback(
    async (raw: string): Promise<boolean> => {
      const text = raw.trim();
      if (!text || !authToken || busy || sending) return false;
      const isFirstMessage = messagesRef.current.length === 0 && !sessionRef.current;
      const route = routeUserText(text, {
        awaitingClear: awaitingRef.current,
        guidedWaiting: typedTextHandlerRef.current !== null,
      });
      setSending(true);
      try {
        switch (route.kind) {
          case "task":
            await addTaskFromCommand(route.title, isFirstMessage);
            break;
          case "clear":
            await askToClearTasks(text, isFirstMessage);
            break;
          case "confirmClear":
            await confirmClearTasks(isFirstMessage);
            break;
          case "keepTasks":
            await keepTasks(isFirstMessage);
            break;
          case "guided":
            await typedTextHandlerRef.current?.(text, isFirstMessage);
            break;
          case "chat": {
            const before = messagesRef.current;
            await recordMessage("user", text, isFirstMessage);
            await requestReply(before, text, firstChannelText());
            break;
          }
        }
      } catch (err) {
        // A failing creation or append of the user's message ends the send without a reply.
        console.error("Chat error:", err);
      } finally {
        setSending(false);
      }
      return true;
    },
    [
      authToken,
      busy,
      sending,
      addTaskFromCommand,
      askToClearTasks,
      confirmClearTasks,
      keepTasks,
      recordMessage,
      requestReply,
      firstChannelText,
    ],
  );

  const startNewChat = useCallback(() => {
    setCurrentSession(null);
    showMessages([]);
    titlePendingRef.current = false;
    titleSeedRef.current = null;
    setAwaiting(false);
    typedTextHandlerRef.current = null;
  }, []);

  const loadHistory = useCallback(async () => {
    setHistoryLoading(true);
    try {
      setHistory(await getChatSessions());
    } catch (err) {
      console.error("Failed to load sessions:", err);
    } finally {
      setHistoryLoading(false);
    }
  }, []);

  const openSession = useCallback(async (id: string): Promise<boolean> => {
    try {
      const session = await getChatSession(id);
      if (!session) return false;
      setCurrentSession(session.id);
      showMessages(
        session.messages.map((m) => ({
          role: m.role === "user" ? "user" : "assistant",
          content: m.content,
          timestamp: m.timestamp,
        })),
      );
      titlePendingRef.current = false;
      titleSeedRef.current = null;
      setAwaiting(false);
      return true;
    } catch (err) {
      console.error("Failed to load session:", err);
      return false;
    }
  }, []);

  const togglePin = useCallback(
    async (id: string) => {
      try {
        await togglePinSession(id);
        await loadHistory();
      } catch (err) {
        console.error("Failed to toggle pin:", err);
      }
    },
    [loadHistory],
  );

  const deleteSession = useCallback(
    async (id: string) => {
      try {
        await deleteChatSession(id);
        if (sessionRef.current === id) startNewChat();
        await loadHistory();
      } catch (err) {
        console.error("Failed to delete session:", err);
      }
    },
    [loadHistory, startNewChat],
  );

  return {
    messages,
    sessionId,
    awaitingClear,
    sending,
    busy,
    setBusy,
    history,
    historyLoading,
    recordMessage,
    askAssistant,
    conversationSnapshot,
    sendUserMessage,
    confirmClearTasks,
    keepTasks,
    startNewChat,
    loadHistory,
    openSession,
    togglePin,
    deleteSession,
    nextClosingLine,
    titleSeedRef,
    typedTextHandlerRef,
  };
}

export type AssistantChatState = ReturnType<typeof useAssistantChat>;
