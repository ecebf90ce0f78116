import { useQuery } from "@tanstack/react-query";
import { getAuthClient } from "../platform/authClient";
import { queryKeys } from "./queryKeys";

/**
 * The niche catalogue: the hosted read-only tables `niches` and `trending_niches`, and the small
 * trending-niche file with its built-in fallback. The Niches page and the assistant read these.
 */

export type NicheHeat = "exploding" | "rising" | "stable" | "declining";
export type NicheCompetition = "low" | "medium" | "high";

export interface NicheReferenceChannel {
  name: string;
  url: string;
  avatar?: string;
  subscribers?: string;
}

export interface Niche {
  id: string;
  name: string;
  category: string;
  heat: NicheHeat;
  competition: NicheCompetition;
  estimated_views_28d: number;
  content_style: string;
  description: string;
  how_to_start: string;
  /** JSON text of {subreddits?, hashtags?, accounts?, websites?, other?}. */
  idea_sources: string;
  example_hooks: string[];
  reference_channels: NicheReferenceChannel[] | null;
  posting_frequency: string;
  publish_date: string;
  created_at: string;
}

export interface TrendingNiche {
  id: string;
  channel_name: string;
  category: string | null;
  description: string | null;
  channel_avatar: string | null;
  active?: boolean;
  priority?: number;
  created_at?: string;
}

export interface TrendingNicheEntry {
  name: string;
  description: string;
}

export const FALLBACK_TRENDING_NICHES: TrendingNicheEntry[] = [
  { name: "AI & Automation", description: "Tools, tutorials, and news about artificial intelligence" },
  { name: "Personal Finance", description: "Budgeting, investing, and money management tips" },
  { name: "Health & Fitness", description: "Workout routines, nutrition, and wellness advice" },
  { name: "True Crime", description: "Unsolved mysteries, case breakdowns, and investigations" },
  { name: "Gaming", description: "Game reviews, walkthroughs, and gaming culture" },
];

/**
 * Where the trending-niche file lives. No address is configured, so the built-in list is what users
 * see; naming one later also needs its origin admitted to the page's `connect-src`.
 */
export const TRENDING_NICHES_URL = "";

export const NICHE_HEAT_STYLES: Record<NicheHeat, { icon: string; label: string; color: string }> = {
  exploding: { icon: "🔥", label: "Exploding", color: "#f97316" },
  rising: { icon: "📈", label: "Rising", color: "#22c55e" },
  stable: { icon: "➡️", label: "Stable", color: "#3b82f6" },
  declining: { icon: "📉", label: "Declining", color: "var(--text-muted, #9ca3af)" },
};

export const NICHE_COMPETITION_STYLES: Record<NicheCompetition, { label: string; color: string }> = {
  low: { label: "Low Competition", color: "#22c55e" },
  medium: { label: "Medium Competition", color: "#f59e0b" },
  high: { label: "High Competition", color: "#ef4444" },
};

const HEATS: readonly string[] = ["exploding", "rising", "stable", "declining"];
const COMPETITIONS: readonly string[] = ["low", "medium", "high"];

/** A non-empty text, else the default (numbers and other values are written as text). */
function textOr(value: unknown, fallback: string): string {
  if (value === null || value === undefined || value === "") return fallback;
  return typeof value === "string" ? value : String(value);
}

/** A catalogue row in the shape the pages read, whatever the service returned. */
export function normalizeNiche(row: Record<string, unknown>): Niche {
  const now = new Date().toISOString();
  const views = Number(row.estimated_views_28d);
  const sources = row.idea_sources;
  let ideaSources = "{}";
  if (typeof sources === "string") ideaSources = sources === "" ? "{}" : sources;
  else if (sources !== null && sources !== undefined) ideaSources = JSON.stringify(sources);
  return {
    id: textOr(row.id, ""),
    name: textOr(row.name, "Untitled Niche"),
    category: textOr(row.category, "Uncategorized"),
    heat: (HEATS.includes(row.heat as string) ? row.heat : "stable") as NicheHeat,
    competition: (COMPETITIONS.includes(row.competition as string) ? row.competition : "medium") as NicheCompetition,
    estimated_views_28d: Number.isFinite(views) ? views : 0,
    content_style: textOr(row.content_style, "voiceover"),
    description: textOr(row.description, ""),
    how_to_start: textOr(row.how_to_start, ""),
    idea_sources: ideaSources,
    example_hooks: Array.isArray(row.example_hooks) ? (row.example_hooks as unknown[]).map((h) => String(h)) : [],
    reference_channels: Array.isArray(row.reference_channels)
      ? (row.reference_channels as NicheReferenceChannel[])
      : null,
    posting_frequency: textOr(row.posting_frequency, "3-5 per week"),
    publish_date: textOr(row.publish_date, now),
    created_at: textOr(row.created_at, now),
  };
}

/** Published niches, newest publication first; an empty list when the service cannot answer. */
export async function fetchNiches(): Promise<Niche[]> {
  const now = new Date().toISOString();
  try {
    const { data, error } = await getAuthClient()
      .from("niches")
      .select("*")
      .lte("publish_date", now)
      .order("publish_date", { ascending: false });
    if (error) {
      console.error("Error fetching niches:", error);
      return [];
    }
    return ((data ?? []) as Record<string, unknown>[]).map(normalizeNiche);
  } catch (err) {
    console.error("Failed to fetch niches:", err);
    return [];
  }
}

/** Active trending niches, highest priority first, then newest. Rejects with the service's error. */
export async function fetchTrendingNiches(): Promise<TrendingNiche[]> {
  const { data, error } = await getAuthClient()
    .from("trending_niches")
    .select("*")
    .eq("active", true)
    .order("priority", { ascending: false })
    .order("created_at", { ascending: false });
  if (error) {
    console.error("Error fetching trending niches:", error);
    throw error;
  }
  return (data ?? []) as TrendingNiche[];
}

const FIVE_MINUTES = 5 * 60 * 1000;
const THIRTY_MINUTES = 30 * 60 * 1000;

export function useNiches() {
  return useQuery({
    queryKey: queryKeys.niches,
    queryFn: fetchNiches,
    staleTime: FIVE_MINUTES,
    gcTime: THIRTY_MINUTES,
    retry: 2,
  });
}

export function useTrendingNiches() {
  return useQuery({
    queryKey: queryKeys.trendingNiches,
    queryFn: fetchTrendingNiches,
    staleTime: FIVE_MINUTES,
    gcTime: THIRTY_MINUTES,
    retry: 2,
  });
}

function isEntry(value: unknown): value is TrendingNicheEntry {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.name === "string" && typeof v.description === "string";
}

/**
 * The trending-niche file's entries, never failing: without an address, on a failing status, a network
 * failure, a body that is not a JSON array, or an array without a usable entry, the built-in five.
 * Entries without a text name and description are left out (they would show "undefined").
 */
export async function loadTrendingNicheList(
  url: string = TRENDING_NICHES_URL,
  fetchImpl: typeof fetch = (...args) => fetch(...args),
): Promise<TrendingNicheEntry[]> {
  if (!url) return FALLBACK_TRENDING_NICHES;
  try {
    const response = await fetchImpl(url);
    if (!response.ok) return FALLBACK_TRENDING_NICHES;
    const body: unknown = await response.json();
    if (!Array.isArray(body)) return FALLBACK_TRENDING_NICHES;
    const entries = body.filter(isEntry);
    return entries.length > 0 ? entries : FALLBACK_TRENDING_NICHES;
  } catch {
    return FALLBACK_TRENDING_NICHES;
  }
}
