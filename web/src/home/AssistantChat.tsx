import { useQuery } from "@tanstack/react-query";
import { Clock, Plus, Send } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { getMyConnectedChannels } from "../data";
import { useAuth } from "../shell/auth/AuthProvider";
import { useDashboardView } from "../shell/layout/DashboardProvider";
import { useOnboarding } from "../shell/onboarding/OnboardingProvider";
import { useTheme } from "../shell/theme/useTheme";
import { AssistantMarkdown } from "./AssistantMarkdown";
import { ChatHistoryPanel } from "./ChatHistoryPanel";
import { formatMessageTime } from "./chatLogic";
import { useAssistantChat, type ShownMessage } from "./useAssistantChat";
import { SuggestionChips } from "./SuggestionChips";
import { assistantContextKeys, useAssistantContext } from "./useAssistantContext";
import { useGuidedActions } from "./useGuidedActions";
import { useMessageWindow } from "./useMessageWindow";

const MAX_INPUT_HEIGHT = 150;

// Memoised: typing re-renders the view, and a long conversation's Markdown need not be parsed again.
const MessageRow = memo(function MessageRow({ message }: { message: ShownMessage }) {
  return (
    <div className={`chat-message ${message.role}`} data-testid={`message-${message.role}`}>
      <div className="chat-bubble">
        {message.role === "assistant" ? (
          <AssistantMarkdown text={message.content} />
        ) : (
          <p className="chat-user-text">{message.content}</p>
        )}
      </div>
      <span className="chat-time">{formatMessageTime(message.timestamp)}</span>
    </div>
  );
});

/** The assistant: a welcome screen, then the conversation, with the history panel beside it. */
export function AssistantChat() {
  const { session } = useAuth();
  const { userName } = useOnboarding();
  const { historyPanelOpen, setHistoryPanelOpen } = useDashboardView();
  const { buildAssistantSystemPrompt } = useAssistantContext();
  const chat = useAssistantChat({ authToken: session?.access_token ?? "", buildSystemPrompt: buildAssistantSystemPrompt });
  const logo = useTheme() === "sakura" ? "/LightThemeLogo.png" : "/DarkThemeLogo.png";
  const connected = useQuery({ queryKey: assistantContextKeys.myConnectedChannels, queryFn: getMyConnectedChannels });
  const guided = useGuidedActions(chat, connected.data);

  const [input, setInput] = useState("");
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const disabled = chat.busy || chat.sending;

  useEffect(() => {
    inputRef.current?.focus();
  }, []);

  const messagesBoxRef = useRef<HTMLDivElement>(null);
  const scrollToEnd = useCallback(() => endRef.current?.scrollIntoView?.({ behavior: "smooth" }), []);
  const { shownFrom, onScroll } = useMessageWindow(chat.messages, messagesBoxRef, scrollToEnd);

  // Closing the panel when the view goes keeps the layout's flag in step with what is shown.
  useEffect(() => () => setHistoryPanelOpen(false), [setHistoryPanelOpen]);

  const resizeInput = () => {
    const el = inputRef.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, MAX_INPUT_HEIGHT)}px`;
  };

  const submit = useCallback(async () => {
    const text = input;
    if (!text.trim() || disabled || !session?.access_token) return;
    setInput("");
    if (inputRef.current) inputRef.current.style.height = "auto";
    await chat.sendUserMessage(text);
    setTimeout(() => inputRef.current?.focus(), 100);
  }, [input, disabled, session?.access_token, chat]);

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void submit();
    }
  };

  const openHistory = () => {
    setHistoryPanelOpen(true);
    void chat.loadHistory();
  };
  const closeHistory = () => setHistoryPanelOpen(false);

  const historyButton = (
    <button type="button" className="chat-icon-button" title="Chat history" onClick={openHistory}>
      <Clock size={18} />
    </button>
  );

  const inputBox = (placeholder: string) => (
    <div className="chat-input-row">
      <textarea
        ref={inputRef}
        className="chat-input"
        rows={1}
        value={input}
        placeholder={placeholder}
        disabled={disabled}
        onChange={(e) => {
          setInput(e.target.value);
          resizeInput();
        }}
        onKeyDown={onKeyDown}
      />
      <button type="button" className="chat-send" title="Send" disabled={disabled || !input.trim()} onClick={() => void submit()}>
        <Send size={16} />
      </button>
    </div>
  );

  const empty = chat.messages.length === 0;

  return (
    <div className="assistant-chat">
      <ChatHistoryPanel
        open={historyPanelOpen}
        loading={chat.historyLoading}
        sessions={chat.history}
        currentSessionId={chat.sessionId}
        onClose={closeHistory}
        onSelect={async (id) => {
          if (await chat.openSession(id)) closeHistory();
        }}
        onTogglePin={(id) => void chat.togglePin(id)}
        onDelete={async (id) => {
          const wasCurrent = id === chat.sessionId;
          await chat.deleteSession(id);
          if (wasCurrent) closeHistory();
        }}
      />
      {empty ? (
        <div className="chat-welcome">
          <div className="chat-welcome-top">{historyButton}</div>
          <div className="chat-welcome-center">
            <img className="chat-logo" src={logo} alt="Quorvantis" draggable={false} />
            <h1 className="chat-greeting">Hey, {userName}</h1>
            <p className="chat-subtitle">What can I help you with today?</p>
            {inputBox("Ask me anything or type /task to add a task...")}
            {guided.isInitialized && (
              <SuggestionChips
                suggestions={guided.suggestions}
                disabled={disabled}
                onClick={(sug) => {
                  if (session?.access_token) void guided.runSuggestion(sug.id, sug.label);
                }}
              />
            )}
          </div>
        </div>
      ) : (
        <div className="chat-conversation">
          <header className="chat-header">{historyButton}</header>
          <div
            className="chat-messages"
            data-testid="chat-messages"
            ref={messagesBoxRef}
            onScroll={onScroll}
          >
            {chat.messages.slice(shownFrom).map((m, i) => (
              <MessageRow key={shownFrom + i} message={m} />
            ))}
            {disabled && (
              <div className="chat-typing" aria-label="Assistant is typing">
                <span />
                <span />
                <span />
              </div>
            )}
            {guided.showChannelButtons && (
              <div className="chat-channel-choices">
                {guided.channels.map((ch) => (
                  <button key={ch.id} type="button" disabled={disabled} onClick={() => void guided.chooseChannelForAction(ch)}>
                    {ch.profile_picture && <img src={ch.profile_picture} alt="" />}
                    {ch.name}
                  </button>
                ))}
              </div>
            )}
            {chat.awaitingClear && !disabled && (
              <div className="chat-confirm">
                <button type="button" className="chat-confirm-yes" onClick={() => void chat.confirmClearTasks(false)}>
                  Yes, clear all
                </button>
                <button type="button" onClick={() => void chat.keepTasks(false)}>
                  No, keep them
                </button>
              </div>
            )}
            <div ref={endRef} />
          </div>
          <div className="chat-footer">
            <button
              type="button"
              className="chat-new"
              onClick={() => {
                chat.startNewChat();
                guided.resetContext();
                closeHistory();
              }}
            >
              <Plus size={14} /> New chat
            </button>
            {inputBox("Type a message or /task...")}
          </div>
        </div>
      )}
    </div>
  );
}
