import { parseSqliteUtc, type ScriptWithJob } from "../data";
import { formatDate, stripBracketedCues } from "../shell/widgets/utils";

/** h = h * 31 + c over the UTF-16 code units, wrapped to a signed 32-bit integer, as decimal text. */
export function hashScriptText(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return String(h);
}

/** Sentences grouped four to a paragraph, paragraphs separated by one empty line. */
export function toParagraphs(text: string): string {
  const clean = stripBracketedCues(text);
  if (!clean) return "";
  const sentences = clean
    .split(/(?<=[.!?])\s+/)
    .map((s) => s.trim())
    .filter(Boolean);
  const paragraphs: string[] = [];
  for (let i = 0; i < sentences.length; i += 4) paragraphs.push(sentences.slice(i, i + 4).join(" "));
  return paragraphs.join("\n\n");
}

export const DUPLICATE_PREFIX_LENGTH = 500;

/** Texts that differ only in case, in whitespace or after the first 500 code units share a key. */
export function duplicateKey(text: string): string {
  return hashScriptText(text.toLowerCase().replace(/\s+/g, " ").slice(0, DUPLICATE_PREFIX_LENGTH));
}

/** Ids of the scripts marked "Similar script exists": every one after the first with its key. */
export function duplicateIds(scripts: Pick<ScriptWithJob, "id" | "text">[]): Set<number> {
  const seen = new Set<string>();
  const marked = new Set<number>();
  for (const script of scripts) {
    const key = duplicateKey(script.text ?? "");
    if (seen.has(key)) marked.add(script.id);
    else seen.add(key);
  }
  return marked;
}

/** Stored times are SQLite's UTC text without a zone; a text that names its zone is read as it says. */
export function storedTimeMs(text: string): number {
  return /(?:[zZ]|[+-]\d\d:?\d\d)$/.test(text.trim()) ? Date.parse(text) : parseSqliteUtc(text.trim());
}

export function shortDate(text: string): string {
  return formatDate(new Date(storedTimeMs(text)), { month: "short", day: "numeric" });
}

export function shortDateWithYear(text: string): string {
  return formatDate(new Date(storedTimeMs(text)), { month: "short", day: "numeric", year: "numeric" });
}

export function longDateTime(text: string): string {
  return formatDate(new Date(storedTimeMs(text)), {
    month: "long",
    day: "numeric",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
}

const MINUTE = 60_000;

/** "Just now", "{m}m ago", "{h}h ago", "{d}d ago", then the short date. */
export function formatTimeAgo(text: string, now: number = Date.now()): string {
  const elapsed = now - storedTimeMs(text);
  const minutes = Math.floor(elapsed / MINUTE);
  if (minutes < 1) return "Just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days}d ago`;
  return shortDate(text);
}

/** Whitespace-separated words once caption cues are gone; 0 for blank text. */
export function countWords(text: string): number {
  const clean = stripBracketedCues(text ?? "");
  return clean ? clean.split(/\s+/).length : 0;
}

/** "1 script", "2 scripts". */
export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

export type SortKey = "date" | "wordCount" | "channel";

export function filterScripts<T extends Pick<ScriptWithJob, "title" | "text" | "channel_name">>(scripts: T[], search: string): T[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return scripts;
  return scripts.filter((s) =>
    [s.title, s.text, s.channel_name].some((field) => (field ?? "").toLowerCase().includes(needle)),
  );
}

/** A sorted copy; the sort is stable, so ties keep the data layer's order. */
export function sortScripts<T extends Pick<ScriptWithJob, "scraped_at" | "word_count" | "channel_name">>(
  scripts: T[],
  key: SortKey,
): T[] {
  const copy = [...scripts];
  if (key === "date") copy.sort((a, b) => storedTimeMs(b.scraped_at) - storedTimeMs(a.scraped_at));
  else if (key === "wordCount") copy.sort((a, b) => (b.word_count ?? 0) - (a.word_count ?? 0));
  else copy.sort((a, b) => (a.channel_name ?? "").localeCompare(b.channel_name ?? ""));
  return copy;
}

export interface Selection {
  ids: Set<number>;
  anchor: number | null;
}

export const EMPTY_SELECTION: Selection = { ids: new Set(), anchor: null };

/**
 * A press on the card at `index` of the listed ids: Ctrl/Cmd toggles it and makes it the anchor,
 * Shift adds the range from the anchor (nothing without one), a plain press clears.
 */
export function pressSelection(
  selection: Selection,
  listed: number[],
  index: number,
  mods: { toggle: boolean; range: boolean },
): Selection {
  if (mods.toggle) {
    const ids = new Set(selection.ids);
    const id = listed[index];
    if (ids.has(id)) ids.delete(id);
    else ids.add(id);
    return { ids, anchor: index };
  }
  if (mods.range) {
    if (selection.anchor === null) return selection;
    const ids = new Set(selection.ids);
    const [from, to] = selection.anchor <= index ? [selection.anchor, index] : [index, selection.anchor];
    for (let i = from; i <= to && i < listed.length; i++) ids.add(listed[i]);
    return { ids, anchor: selection.anchor };
  }
  return selection.ids.size > 0 ? EMPTY_SELECTION : selection;
}

/** Mean of `views_delta` over the last 30 rows (ascending date), rounded; null without history. */
export function averageDailyGain(rows: { views_delta: number | null }[] | undefined): number | null {
  if (!rows || rows.length === 0) return null;
  const last = rows.slice(-30);
  return Math.round(last.reduce((sum, r) => sum + (r.views_delta ?? 0), 0) / last.length);
}

/** Up to three channels by average daily view gain (total views without history), highest first. */
export function topChannelsByGain<T extends { id: string; total_views: number | null }>(
  channels: T[],
  gains: Record<string, number>,
  count = 3,
): T[] {
  const score = (c: T) => gains[c.id] ?? c.total_views ?? 0;
  return [...channels].sort((a, b) => score(b) - score(a)).slice(0, count);
}

