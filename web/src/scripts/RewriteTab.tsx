import { AnimatePresence, motion } from "framer-motion";
import { BookOpen, Copy, FileText, Mic, Plus, Send, Sparkles, Trash2 } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import {
  rewriteWithClaude,
  useCategories,
  useChannelJsonProfile,
  useChannelsWithProfiles,
  useClearRewriteMessages,
  useDeleteRewriteRule,
  useLastRewriteSession,
  useLogActivity,
  useRewriteMessages,
  useRewriteRules,
  useSaveRewriteMessage,
  useSaveRewriteRule,
  useSaveRewrittenText,
  useScriptsByCategory,
} from "../data";
import { useAuth } from "../shell/auth/AuthProvider";
import { useToast } from "../shell/toast/ToastProvider";
import { CategorySelect } from "./CategorySelect";
import { cleanRewriteOutput } from "./cleanRewriteOutput";
import { Dialog } from "./Dialog";
import { copyToClipboard, handToVoiceLab, scrapedScriptRef, type ScrapedScriptRef } from "./handover";
import { countWords, plural, toParagraphs } from "./scriptText";
import { ListPlaceholder } from "./ListPlaceholder";
import { errorText } from "../platform";

export const REWRITE_QUICK_PROMPTS = [
  "Make it shorter...",
  "Rewrite the hook...",
  "Change the ending...",
  "Make it more punchy...",
  "Restructure this...",
  "Use harsher language...",
  "Tighten this up...",
];

const PROMPT_ROTATION_MS = 2500;
const INPUT_MAX_HEIGHT = 150;

export const firstRewriteMessage = (script: string) => `Please rewrite this script for a YouTube Short:\n\n${script}`;

function LoadScriptDialog({
  categoryId,
  onPick,
  onClose,
}: {
  categoryId: number;
  onPick: (script: { id: number; text: string; channel_name: string }) => void;
  onClose: () => void;
}) {
  const scripts = useScriptsByCategory(categoryId).data ?? [];
  return (
    <Dialog title="Load Scraped Script" onClose={onClose} className="qs-load-dialog">
      {scripts.length === 0 ? (
        <p className="qs-muted">No scripts in this category</p>
      ) : (
        <div className="qs-picker__list">
          {scripts.map((s) => (
            <button key={s.id} className="qs-picker__row qs-picker__row--stacked" onClick={() => onPick(s)}>
              <span className="qs-picker__name">{s.title}</span>
              <span className="qs-muted qs-small">
                {s.channel_name} · {s.word_count} words
              </span>
            </button>
          ))}
        </div>
      )}
    </Dialog>
  );
}

/** A per-category chat with Claude that rewrites one script at a time. */
export function RewriteTab({
  initialScript,
  initialCategoryId,
  initialLoaded = null,
}: {
  initialScript: string;
  initialCategoryId: number | null;
  /** the scraped script that `initialScript` comes from, if any */
  initialLoaded?: ScrapedScriptRef | null;
}) {
  const navigate = useNavigate();
  const { showToast } = useToast();
  const { session } = useAuth();
  const token = session?.access_token ?? "";
  const [categoryId, setCategoryId] = useState<number | null>(initialCategoryId || null);
  const [profileChannelId, setProfileChannelId] = useState<string | null>(null);
  const [script, setScript] = useState(initialScript);
  const [input, setInput] = useState("");
  const [loadOpen, setLoadOpen] = useState(false);
  const [continued, setContinued] = useState(false);
  const [loaded, setLoaded] = useState<ScrapedScriptRef | null>(initialLoaded);
  const [rulesOpen, setRulesOpen] = useState(false);
  const [deletingRule, setDeletingRule] = useState<number | null>(null);
  const [promptIndex, setPromptIndex] = useState(0);
  const [inputFocused, setInputFocused] = useState(false);
  const [running, setRunning] = useState(false);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const endRef = useRef<HTMLDivElement>(null);

  const categories = useCategories().data ?? [];
  const lastSession = useLastRewriteSession().data ?? null;
  const messagesQuery = useRewriteMessages(categoryId);
  const messages = useMemo(() => messagesQuery.data ?? [], [messagesQuery.data]);
  const rules = useRewriteRules(categoryId).data ?? [];
  const profileChannels = useChannelsWithProfiles(categoryId).data;
  const profile = useChannelJsonProfile(profileChannelId);
  const saveMessage = useSaveRewriteMessage();
  const clearMessages = useClearRewriteMessages();
  const saveRule = useSaveRewriteRule();
  const deleteRule = useDeleteRewriteRule();
  const saveRewritten = useSaveRewrittenText();
  const logActivity = useLogActivity();

  const categoryName = categories.find((c) => c.id === categoryId)?.name ?? "Unknown";

  useEffect(() => {
    if (initialScript) setScript(initialScript);
  }, [initialScript]);
  useEffect(() => {
    if (initialLoaded) setLoaded(initialLoaded);
  }, [initialLoaded]);
  useEffect(() => {
    if (initialCategoryId) setCategoryId(initialCategoryId);
  }, [initialCategoryId]);

  // The first profiled channel (by name) becomes the style profile whenever the list changes.
  const profileIds = (profileChannels ?? []).map((c) => c.id).join(",");
  useEffect(() => {
    setProfileChannelId(profileIds ? profileIds.split(",")[0] : null);
  }, [categoryId, profileIds]);

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [messages.length, running]);

  useEffect(() => {
    if (input || inputFocused) return;
    const timer = setInterval(() => setPromptIndex((i) => (i + 1) % REWRITE_QUICK_PROMPTS.length), PROMPT_ROTATION_MS);
    return () => clearInterval(timer);
  }, [input, inputFocused]);

  const fitInput = () => {
    const el = inputRef.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, INPUT_MAX_HEIGHT)}px`;
  };

  /** Stores the user's turn, sends the whole stored chat with it, stores the answer. */
  const runTurn = async (userText: string, fallback: string) => {
    if (!categoryId) return;
    const history = messages.map((m) => ({ role: m.role, content: m.content }));
    setRunning(true);
    try {
      await saveMessage.mutateAsync({ categoryId, role: "user", content: userText });
      const answer = await rewriteWithClaude(
        token,
        [...history, { role: "user", content: userText }],
        rules.map((r) => r.rule_text),
        categoryName,
        profileChannelId ? profile.data : null,
      );
      await saveMessage.mutateAsync({ categoryId, role: "assistant", content: answer });
    } catch (err) {
      showToast(`Error: ${errorText(err, fallback)}`, "error");
    } finally {
      setRunning(false);
    }
  };

  const sendScript = () => {
    if (!script.trim() || !categoryId || !token || running) return;
    void runTurn(firstRewriteMessage(script), "Failed to rewrite");
  };

  const sendFollowUp = () => {
    if (!categoryId || !token || !input.trim() || running) return;
    const text = input;
    setInput("");
    requestAnimationFrame(fitInput);
    void runTurn(text, "Failed to send message");
  };

  const newRewrite = async () => {
    if (categoryId) {
      try {
        await clearMessages.mutateAsync(categoryId);
      } catch (err) {
        console.error("Failed to clear rewrite messages:", err);
      }
    }
    setScript("");
    setInput("");
    setLoaded(null);
  };

  const sendToVoiceLab = async () => {
    const last = [...messages].reverse().find((m) => m.role === "assistant");
    if (!last) {
      showToast("No rewritten script to send", "error");
      return;
    }
    const text = cleanRewriteOutput(last.content);
    if (loaded && categoryId) {
      try {
        await saveRewritten.mutateAsync({ scriptId: loaded.id, rewrittenText: text });
        await logActivity.mutateAsync({
          activityType: "rewrite",
          description: `1 script rewritten from ${loaded.channelName} in ${categoryName}`,
          categoryId,
          channelName: loaded.channelName,
          scriptCount: 1,
          referenceId: String(categoryId),
          referenceType: "category",
        });
      } catch (err) {
        console.error("Failed to save rewritten text:", err);
      }
    }
    handToVoiceLab(text, navigate);
  };

  const copyAnswer = async (content: string) => {
    try {
      await copyToClipboard(cleanRewriteOutput(content));
      showToast("Script copied to clipboard", "success");
    } catch (err) {
      console.error("Failed to copy script:", err);
    }
  };

  const keepRule = async (content: string) => {
    if (!categoryId) return;
    try {
      await saveRule.mutateAsync({ categoryId, ruleText: content });
      showToast("Rule saved to category memory", "success");
    } catch (err) {
      console.error("Failed to save rule:", err);
      showToast("Failed to save rule", "error");
    }
  };

  const removeRule = async (ruleId: number) => {
    if (!categoryId) return;
    setDeletingRule(ruleId);
    try {
      await deleteRule.mutateAsync({ ruleId, categoryId });
      showToast("Rule deleted", "success");
    } catch (err) {
      console.error("Failed to delete rule:", err);
      showToast("Failed to delete rule", "error");
    } finally {
      setDeletingRule(null);
    }
  };

  const canSend = !!script.trim() && !!categoryId && !!token && !running;
  return (
    <div className="rewrite-tab">
      <div className="rewrite-tab__left qs-card">
        <CategorySelect categories={categories} value={categoryId} onChange={setCategoryId} />
        {!categoryId && !continued && lastSession && lastSession.messageCount > 0 && (
          <button
            className="link-button qs-small"
            onClick={() => {
              setContinued(true);
              setCategoryId(lastSession.categoryId);
            }}
          >
            Continue last session ({lastSession.categoryName})
          </button>
        )}
        {categoryId && (
          <div className="rewrite-profile">
            <span className="qs-muted qs-small">Style Profile:</span>
            {profileChannels && profileChannels.length > 0 ? (
              <>
                <select
                  className="input qs-select"
                  aria-label="Style Profile"
                  value={profileChannelId ?? ""}
                  onChange={(e) => setProfileChannelId(e.target.value || null)}
                >
                  <option value="">No profile (generic rewrite)</option>
                  {profileChannels.map((c) => (
                    <option key={c.id} value={c.id}>
                      {c.name}
                    </option>
                  ))}
                </select>
                {profileChannelId && profile.data && (
                  <span className="rewrite-profile__active">
                    <span className="qs-pulse-dot" /> Active
                  </span>
                )}
              </>
            ) : (
              <span className="qs-muted qs-small">No channel profiles yet — create one from Scraped tab</span>
            )}
          </div>
        )}
        {rules.length > 0 && (
          <div className="rewrite-rules">
            <button className="link-button qs-small" aria-expanded={rulesOpen} onClick={() => setRulesOpen(!rulesOpen)}>
              <BookOpen size={13} /> {plural(rules.length, "saved rule")} for this category
            </button>
            <AnimatePresence initial={false}>
              {rulesOpen && (
                <motion.ul
                  className="rewrite-rules__list"
                  initial={{ height: 0, opacity: 0 }}
                  animate={{ height: "auto", opacity: 1 }}
                  exit={{ height: 0, opacity: 0 }}
                  transition={{ duration: 0.2 }}
                >
                  {rules.map((rule) => (
                    <li key={rule.id} className="rewrite-rules__rule">
                      <span className="rewrite-rules__text">{rule.rule_text}</span>
                      <button className="qs-icon-button" aria-label="Delete rule" onClick={() => void removeRule(rule.id)}>
                        {deletingRule === rule.id ? <span className="qv-spinner" /> : <Trash2 size={13} />}
                      </button>
                    </li>
                  ))}
                </motion.ul>
              )}
            </AnimatePresence>
          </div>
        )}
        <label className="field rewrite-script">
          <span>Script</span>
          <textarea
            className="input"
            placeholder="Paste any script here..."
            value={script}
            onChange={(e) => {
              setScript(e.target.value);
              if (!e.target.value.trim()) setLoaded(null);
            }}
          />
        </label>
        <div className="rewrite-script__foot">
          <span className="qs-muted qs-small">{countWords(script)} words</span>
          <button className="btn btn--ghost" disabled={!categoryId} onClick={() => setLoadOpen(true)}>
            <FileText size={14} /> Load Scraped Script
          </button>
        </div>
        <button className="btn btn--primary btn--block" disabled={!canSend} onClick={sendScript}>
          <Sparkles size={15} /> {running ? "Rewriting..." : "Send to Rewrite"}
        </button>
      </div>
      <div className="rewrite-tab__chat qs-card">
        <div className="qs-card__head">
          <h3>Rewrite Chat</h3>
          <div className="rewrite-tab__head-actions">
            <button className="btn btn--ghost" onClick={() => void newRewrite()}>
              <Plus size={14} /> New Rewrite
            </button>
            <button className="btn btn--outline" disabled={messages.length === 0} onClick={() => void sendToVoiceLab()}>
              <Mic size={14} /> Send to VoiceLab
            </button>
          </div>
        </div>
        <div className="rewrite-chat">
          {messages.length === 0 && !running && messagesQuery.isLoading && (
            <ListPlaceholder count={1} />
          )}
          {messages.length === 0 && !running && !messagesQuery.isLoading && (
            <p className="qs-muted qs-empty-line">
              {categoryId ? "Send a script to start rewriting" : "Select a category to begin"}
            </p>
          )}
          {messages.map((m) =>
            m.role === "user" ? (
              <div key={m.id} className="rewrite-bubble" data-testid="user-message">
                {m.content}
              </div>
            ) : (
              <div key={m.id} className="chat-answer" data-testid="assistant-message">
                <div className="chat-answer__card">
                  <div className="chat-answer__head">
                    <span>Rewritten Script</span>
                    <button className="qs-icon-button" title="Copy script" aria-label="Copy script" onClick={() => void copyAnswer(m.content)}>
                      <Copy size={14} />
                    </button>
                  </div>
                  {cleanRewriteOutput(m.content)
                    .split("\n")
                    .map((line, i) => (
                      <p key={i}>{line}</p>
                    ))}
                </div>
                <button className="link-button qs-small" onClick={() => void keepRule(m.content)}>
                  Save Rule
                </button>
              </div>
            ),
          )}
          {running && (
            <div className="chat-answer__card chat-answer__card--running">
              <span className="qv-spinner" aria-hidden="true" />
              <div>
                <strong>Rewriting your script...</strong>
                <div className="qs-muted qs-small">Applying style profile and rules</div>
              </div>
            </div>
          )}
          <div ref={endRef} />
        </div>
        <div className="rewrite-input">
          <div className="rewrite-input__field">
            <textarea
              ref={inputRef}
              rows={1}
              className="input"
              aria-label="Follow-up"
              value={input}
              disabled={!categoryId || running}
              onFocus={() => setInputFocused(true)}
              onBlur={() => setInputFocused(false)}
              onChange={(e) => {
                setInput(e.target.value);
                fitInput();
              }}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !e.shiftKey) {
                  e.preventDefault();
                  sendFollowUp();
                }
              }}
            />
            {!input && !inputFocused && (
              <AnimatePresence mode="wait">
                <motion.span
                  key={promptIndex}
                  className="rewrite-input__placeholder"
                  initial={{ opacity: 0 }}
                  animate={{ opacity: 1 }}
                  exit={{ opacity: 0 }}
                  transition={{ duration: 0.2 }}
                >
                  {REWRITE_QUICK_PROMPTS[promptIndex]}
                </motion.span>
              </AnimatePresence>
            )}
          </div>
          <button className="btn btn--primary" aria-label="Send" disabled={!categoryId || running || !input.trim()} onClick={sendFollowUp}>
            <Send size={15} />
          </button>
        </div>
      </div>
      {loadOpen && categoryId && (
        <LoadScriptDialog
          categoryId={categoryId}
          onClose={() => setLoadOpen(false)}
          onPick={(s) => {
            setScript(toParagraphs(s.text));
            setLoaded(scrapedScriptRef(s));
            setLoadOpen(false);
          }}
        />
      )}
    </div>
  );
}
