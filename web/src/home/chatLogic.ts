/** The assistant chat's own rules: routing typed text, the clear dialogue, task tags and titles. */

export const CLOSING_LINES = [
  "Anything else I can help with?",
  "Want me to look into anything else?",
  "Shall we work on something else?",
  "Want to dig deeper into any of that?",
  "What else can I help you with?",
  "Need help with anything else?",
] as const;

/** A closing line picked uniformly among those that differ from the last one used. */
export function pickClosingLine(last: string | null, random: () => number = Math.random): string {
  const choices = CLOSING_LINES.filter((line) => line !== last);
  return choices[Math.min(choices.length - 1, Math.floor(random() * choices.length))];
}

export const CLEAR_TASK_PHRASES = [
  "clear my list",
  "clear my tasks",
  "clear tasks",
  "clear the list",
  "clear the tasks",
  "clear all tasks",
  "delete all tasks",
  "delete my tasks",
  "empty my list",
  "empty the list",
  "remove all tasks",
  "wipe my list",
  "wipe my tasks",
] as const;

export function isClearTasksRequest(text: string): boolean {
  const lower = text.toLowerCase();
  return CLEAR_TASK_PHRASES.some((phrase) => lower.includes(phrase));
}

const DECLINE_WORDS = new Set(["no", "cancel", "keep", "nevermind"]);
const NEGATIONS = new Set(["not", "never", "dont"]);
const CONFIRM_WORDS = new Set(["yes", "clear", "confirm"]);

/**
 * The answer to "clear all tasks?", read word by word: a decline word or any negation declines (so
 * "no, don't clear them" keeps the tasks); else a confirmation word confirms; else null (no answer yet).
 */
export function readClearAnswer(text: string): "confirm" | "decline" | null {
  const words = text
    .toLowerCase()
    .replace(/[\u2018\u2019]/g, "'")
    .split(/[^a-z']+/)
    .map((w) => w.replace(/^'+|'+$/g, ""))
    .filter(Boolean);
  if (words.some((w) => DECLINE_WORDS.has(w) || NEGATIONS.has(w) || w.endsWith("n't"))) return "decline";
  if (words.some((w) => CONFIRM_WORDS.has(w))) return "confirm";
  if (words.some((w, i) => w === "do" && words[i + 1] === "it")) return "confirm";
  return null;
}

/** The title of a "/task {title}" command, or null when the text is no such command. */
export function parseTaskCommand(text: string): string | null {
  if (text.slice(0, 6).toLowerCase() !== "/task ") return null;
  const title = text.slice(6).trim();
  return title ? title : null;
}

export type RoutedText =
  | { kind: "task"; title: string }
  | { kind: "clear" }
  | { kind: "confirmClear" }
  | { kind: "keepTasks" }
  | { kind: "guided" }
  | { kind: "chat" };

/** Where a submitted (trimmed) text goes; the first matching rule wins. */
export function routeUserText(text: string, state: { awaitingClear: boolean; guidedWaiting: boolean }): RoutedText {
  const title = parseTaskCommand(text);
  if (title !== null) return { kind: "task", title };
  if (isClearTasksRequest(text)) return { kind: "clear" };
  if (state.awaitingClear) {
    const answer = readClearAnswer(text);
    if (answer === "confirm") return { kind: "confirmClear" };
    if (answer === "decline") return { kind: "keepTasks" };
  }
  if (state.guidedWaiting) return { kind: "guided" };
  return { kind: "chat" };
}

export const taskCount = (n: number) => `${n} task${n === 1 ? "" : "s"}`;

export const replies = {
  error: "Sorry, I encountered an error. Please try again.",
  clearError: "Sorry, I encountered an error while clearing your tasks. Please try again.",
  taskAdded: (title: string, closing: string) => `Done — added "${title}" to your to-do list. ${closing}`,
  alreadyEmpty: (closing: string) => `Your task list is already empty. ${closing}`,
  clearQuestion: (n: number) => `Are you sure you want to clear all ${taskCount(n)} from your list? This cannot be undone.`,
  cleared: (n: number, closing: string) => `Done — cleared ${taskCount(n)} from your list. ${closing}`,
  kept: (closing: string) => `No worries, your tasks are safe. ${closing}`,
  confirmLine: "Yes, clear it",
  keepLine: "No, keep them",
};

export interface ReplyTask {
  title?: unknown;
  type?: unknown;
  [key: string]: unknown;
}

function parseBlock(reply: string, open: string, close: string) {
  const start = reply.indexOf(open);
  if (start < 0) return null;
  const end = reply.indexOf(close, start + open.length);
  if (end < 0) return null;
  const inner = reply.slice(start + open.length, end);
  try {
    return { value: JSON.parse(inner) as unknown, rest: (reply.slice(0, start) + reply.slice(end + close.length)).trim() };
  } catch {
    return { value: undefined, rest: null };
  }
}

/** Takes the first tasks block (or else the first single-task block) out of a reply. */
export function parseTaskTags(reply: string): { cleanedResponse: string; tasks: ReplyTask[] } {
  const many = parseBlock(reply, "<tasks>", "</tasks>");
  if (many && many.rest !== null) {
    const tasks = Array.isArray(many.value) ? many.value : [many.value];
    return { cleanedResponse: many.rest, tasks: tasks as ReplyTask[] };
  }
  const one = parseBlock(reply, "<task>", "</task>");
  if (one && one.rest !== null) return { cleanedResponse: one.rest, tasks: [one.value as ReplyTask] };
  return { cleanedResponse: reply, tasks: [] };
}

const normalTitle = (title: unknown) => String(title ?? "").trim().toLowerCase();

/** The reply's tasks whose title is not already pending on the board (duplicates within a reply stay). */
export function tasksToCreate(
  replyTasks: ReplyTask[],
  pendingTitles: string[],
): { title: string; type: string; description: null }[] {
  const pending = new Set(pendingTitles.map(normalTitle));
  return replyTasks
    .filter((t) => !pending.has(normalTitle(t?.title)))
    .map((t) => ({ title: t?.title as string, type: t?.type as string, description: null }));
}

/**
 * The messages of a chat request: the conversation so far (role and content), then `prompt` as the
 * user's turn; `askedWith` gives the unshown prompt a reply answered, where there was one. The model refuses a conversation that opens with its own turn, so the assistant's lines
 * before the user's first one (guided actions' progress lines and questions) are left out.
 */
export function requestMessages<M extends { role: "user" | "assistant"; content: string }>(
  before: readonly M[],
  prompt: string,
  askedWith: (reply: M) => string | undefined = () => undefined,
): { role: "user" | "assistant"; content: string }[] {
  // A reply to a prompt that was sent but not shown (a guided action's) follows that prompt again.
  const turns = before.flatMap((m) => {
    const asked = m.role === "assistant" ? askedWith(m) : undefined;
    const turn = { role: m.role, content: m.content };
    return asked === undefined ? [turn] : [{ role: "user" as const, content: asked }, turn];
  });
  const firstUser = turns.findIndex((m) => m.role === "user");
  return [...(firstUser < 0 ? [] : turns.slice(firstUser)), { role: "user", content: prompt }];
}

export const TITLE_SYSTEM_PROMPT =
  "You generate short, descriptive titles for conversations. Reply with only the title, nothing else.";

export function titleRequest(seed: string, reply: string): string {
  return `Based on this conversation exchange, generate a concise 3-5 word title that describes the topic. User said: ${seed}. AI responded: ${reply}. Reply with only the title, nothing else.`;
}

/** The seed as a title: at most 40 characters, else its first 40 followed by "...". */
export function fallbackTitle(seed: string): string {
  const chars = Array.from(seed);
  return chars.length <= 40 ? seed : `${chars.slice(0, 40).join("")}...`;
}

/** The model's title without surrounding white space and one quote character at either end. */
export function cleanTitle(reply: string): string {
  return reply
    .trim()
    .replace(/^["']/, "")
    .replace(/["']$/, "");
}

/** Only web addresses may be opened from a reply. */
export function isOpenableLink(href: string | undefined | null): href is string {
  if (!href) return false;
  try {
    const url = new URL(href);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

/** Stored UTC texts without a zone ("YYYY-MM-DD HH:MM:SS") are read as UTC. */
export function parseStoredTime(text: string): Date {
  const plain = /^\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(:\d{2}(\.\d+)?)?$/.test(text);
  return new Date(plain ? `${text.replace(" ", "T")}Z` : text);
}

// One formatter each: making one per call costs more than the formatting, times hundreds of messages.
let messageTimeFormat: Intl.DateTimeFormat | null = null;
let historyDateFormat: Intl.DateTimeFormat | null = null;

export function formatMessageTime(text: string): string {
  const date = parseStoredTime(text);
  if (Number.isNaN(date.getTime())) return "";
  messageTimeFormat ??= new Intl.DateTimeFormat("en-US", { hour: "numeric", minute: "2-digit", hour12: true });
  return messageTimeFormat.format(date);
}

export function formatHistoryDate(text: string): string {
  const date = parseStoredTime(text);
  if (Number.isNaN(date.getTime())) return "";
  historyDateFormat ??= new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });
  return historyDateFormat.format(date);
}
