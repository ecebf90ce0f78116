import type { CategorySummary, VaultEntryRow } from "../data";
import { parseSqliteUtc } from "../data";

export type SortMode = "newest" | "oldest" | "alphabetical";
/** All entries, one category id, or the entries without category. */
export type CategoryFilter = "all" | "uncategorized" | number;

/** `created_at` holds SQLite's UTC timestamp without a zone: it is read as UTC. */
export function createdMs(entry: Pick<VaultEntryRow, "created_at">): number {
  const text = entry.created_at ?? "";
  const ms = /[zZ]|[+-]\d\d:?\d\d$/.test(text) ? Date.parse(text) : parseSqliteUtc(text);
  return Number.isNaN(ms) ? 0 : ms;
}

export const wordCount = (text: string) => (text.match(/\S+/g) ?? []).length;

export function relativeAge(ms: number, now: number): string {
  const minutes = Math.floor((now - ms) / 60_000);
  if (minutes < 60) return `${Math.max(0, minutes)}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  return `${Math.floor(days / 30)}mo ago`;
}

export interface VaultStats {
  total: number;
  withAudio: number;
  mostUsed: string;
  lastAdded: string;
}

export function vaultStats(entries: VaultEntryRow[], categories: CategorySummary[], now: number): VaultStats {
  const counts = new Map<number, number>();
  for (const e of entries) if (e.category_id !== null) counts.set(e.category_id, (counts.get(e.category_id) ?? 0) + 1);
  let best: number | null = null;
  // Map order is first-counted order, so a tie keeps the category met first.
  for (const [id, n] of counts) if (best === null || n > (counts.get(best) ?? 0)) best = id;
  const newest = entries.reduce<number | null>((max, e) => (max === null || createdMs(e) > max ? createdMs(e) : max), null);
  return {
    total: entries.length,
    withAudio: entries.filter((e) => e.audio_filename).length,
    mostUsed: best === null ? "None" : (categories.find((c) => c.id === best)?.name ?? "Unknown"),
    lastAdded: newest === null ? "Never" : relativeAge(newest, now),
  };
}

export function filterAndSort(
  entries: VaultEntryRow[],
  { category, search, sort }: { category: CategoryFilter; search: string; sort: SortMode },
): VaultEntryRow[] {
  const terms = search.trim().toLowerCase().split(/\s+/).filter(Boolean);
  const kept = entries.filter((e) => {
    if (category === "uncategorized" && e.category_id !== null) return false;
    if (typeof category === "number" && e.category_id !== category) return false;
    const haystack = `${e.title} ${e.script_text}`.toLowerCase();
    return terms.every((t) => haystack.includes(t));
  });
  const sorted = kept.slice();
  if (sort === "alphabetical") sorted.sort((a, b) => a.title.localeCompare(b.title));
  else sorted.sort((a, b) => (sort === "newest" ? createdMs(b) - createdMs(a) : createdMs(a) - createdMs(b)));
  return sorted;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Boxes that merely touch count as intersecting. */
export const boxesIntersect = (a: Box, b: Box) => a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;

export const baseName = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

export function formatEntryDate(ms: number, month: "short" | "long"): string {
  return new Date(ms).toLocaleDateString("en-US", { month, day: "numeric", year: "numeric" });
}

export function deleteQuestion(entries: Pick<VaultEntryRow, "title" | "audio_filename">[]): { title: string; message: string } {
  if (entries.length === 1) {
    const [e] = entries;
    return {
      title: "Delete Entry?",
      message: `Are you sure you want to delete "${e.title}"?${e.audio_filename ? " The audio file will also be deleted." : ""}`,
    };
  }
  const n = entries.length;
  return {
    title: `Delete ${n} Entries?`,
    message: `Are you sure you want to delete ${n} entries?${entries.some((e) => e.audio_filename) ? " Their audio files will also be deleted." : ""}`,
  };
}
