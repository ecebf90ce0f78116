import type { Niche, NicheCompetition, NicheReferenceChannel } from "../data/niches";
import type { CountFormat } from "../shell/widgets/utils";

/** What a reference-channel address names. */
export interface ParsedChannelUrl {
  type: "id" | "handle" | "custom";
  value: string;
}

/** A spinoff idea returned by the model. */
export interface BentIdea {
  name: string;
  description: string;
  angle: string;
}

export interface AngleStyle {
  name: string;
  background: string;
  border: string;
  text: string;
  glow: string;
}

export const NICHE_ANGLE_STYLES: AngleStyle[] = [
  { name: "Different Subject", background: "rgba(59,130,246,0.12)", border: "rgba(59,130,246,0.4)", text: "#60a5fa", glow: "rgba(59,130,246,0.25)" },
  { name: "Different Format", background: "rgba(34,197,94,0.12)", border: "rgba(34,197,94,0.4)", text: "#4ade80", glow: "rgba(34,197,94,0.25)" },
  { name: "Different Emotion", background: "rgba(236,72,153,0.12)", border: "rgba(236,72,153,0.4)", text: "#f472b6", glow: "rgba(236,72,153,0.25)" },
  { name: "Different Audience", background: "rgba(245,158,11,0.12)", border: "rgba(245,158,11,0.4)", text: "#fbbf24", glow: "rgba(245,158,11,0.25)" },
  { name: "Mashup", background: "rgba(168,85,247,0.12)", border: "rgba(168,85,247,0.4)", text: "#c084fc", glow: "rgba(168,85,247,0.25)" },
  { name: "Variation", background: "rgba(6,182,212,0.12)", border: "rgba(6,182,212,0.4)", text: "#22d3ee", glow: "rgba(6,182,212,0.25)" },
];

const VARIATION_STYLE = NICHE_ANGLE_STYLES[NICHE_ANGLE_STYLES.length - 1];

export function nicheAngleStyle(angle: string): AngleStyle {
  const lower = (angle ?? "").toLowerCase();
  return NICHE_ANGLE_STYLES.find((s) => lower.includes(s.name.toLowerCase())) ?? VARIATION_STYLE;
}

const CATEGORY_HUES: Record<string, [string, string]> = {
  Entertainment: ["#f472b6", "#a855f7"],
  Education: ["#60a5fa", "#2563eb"],
  Lifestyle: ["#fbbf24", "#f97316"],
  Gaming: ["#a78bfa", "#7c3aed"],
  Tech: ["#22d3ee", "#0891b2"],
  Finance: ["#4ade80", "#16a34a"],
  Health: ["#34d399", "#059669"],
  Food: ["#fb923c", "#ea580c"],
  Travel: ["#38bdf8", "#0284c7"],
  Sports: ["#f87171", "#dc2626"],
  Music: ["#e879f9", "#c026d3"],
  Art: ["#fda4af", "#e11d48"],
};
const DEFAULT_HUES: [string, string] = ["#94a3b8", "#475569"];

/** The light header gradient and the strong avatar gradient of a category. */
export function categoryGradients(category: string): { light: string; strong: string } {
  const [a, b] = (Object.hasOwn(CATEGORY_HUES, category) && CATEGORY_HUES[category]) || DEFAULT_HUES;
  return {
    light: `linear-gradient(135deg, ${a}33, ${b}33)`,
    strong: `linear-gradient(135deg, ${a}, ${b})`,
  };
}

const HUED_CATEGORIES = Object.keys(CATEGORY_HUES);

/** The class naming a category's gradients in `categoryGradientRules` (categories without hues share one). */
export function categoryGradientClass(category: string): string {
  const index = HUED_CATEGORIES.indexOf(category);
  return index < 0 ? "niche-hue" : `niche-hue niche-hue--${index}`;
}

/** Style rules setting `--niche-light` and `--niche-strong` for each `categoryGradientClass`. */
export function categoryGradientRules(): string {
  const rule = (selector: string, category: string) => {
    const { light, strong } = categoryGradients(category);
    return `${selector} { --niche-light: ${light}; --niche-strong: ${strong}; }`;
  };
  // the default first: a hued category's class comes later and wins
  return [rule(".niche-hue", ""), ...HUED_CATEGORIES.map((c, i) => rule(`.niche-hue--${i}`, c))].join("\n");
}

const wholeNumber = (n: number) => String(Math.floor(n));

/** Channel figures: "1.5B", "2.0M", "3.4K", or the whole number. */
export const CHANNEL_FIGURES: CountFormat = { keepZero: true, small: wholeNumber };

/** Niche figures: "2M", "1.5M", "12K", or the whole number. */
export const NICHE_FIGURES: CountFormat = { upTo: "M", small: wholeNumber };

const SUFFIXES: Record<string, number> = { K: 1_000, M: 1_000_000, B: 1_000_000_000 };

/** "1.2M", "850k", "12000" as a number; unreadable text → 0. */
export function parseCountText(text: string | undefined | null): number {
  const match = /^\s*(\d+(?:\.\d+)?)\s*([kmb])?\s*$/i.exec(text ?? "");
  if (!match) return 0;
  const base = Number(match[1]);
  return match[2] ? base * SUFFIXES[match[2].toUpperCase()] : base;
}

/** Subscribers of all reference channels, preferring the live figure over the catalogue's text. */
export function sumReferenceSubscribers(
  channels: NicheReferenceChannel[],
  live: Record<string, { subscriberCount: string } | undefined>,
): number {
  return channels.reduce((sum, ch) => sum + parseCountText(live[ch.url]?.subscriberCount ?? ch.subscribers), 0);
}

const RESERVED_SEGMENTS = new Set(["watch", "shorts", "playlist", "feed", "gaming", "music"]);

function withScheme(text: string): string {
  return text.startsWith("http://") || text.startsWith("https://") ? text : `https://${text}`;
}

export function parseYouTubeChannelUrl(text: string): ParsedChannelUrl | null {
  let url: URL;
  try {
    url = new URL(withScheme(text.trim()));
  } catch (err) {
    console.error("Error parsing YouTube URL:", err);
    return null;
  }
  const path = url.pathname.replace(/\/$/, "");
  let m = /^\/channel\/(UC[A-Za-z0-9_-]+)/.exec(path);
  if (m) return { type: "id", value: m[1] };
  m = /^\/@([A-Za-z0-9_.-]+)/.exec(path);
  if (m) return { type: "handle", value: m[1] };
  m = /^\/c\/([A-Za-z0-9_.-]+)/i.exec(path);
  if (m) return { type: "custom", value: m[1] };
  m = /^\/user\/([A-Za-z0-9_.-]+)/i.exec(path);
  if (m) return { type: "custom", value: m[1] };
  m = /^\/([A-Za-z][A-Za-z0-9_.-]{2,})$/.exec(path);
  if (m && !RESERVED_SEGMENTS.has(m[1].toLowerCase())) return { type: "custom", value: m[1] };
  console.warn("Could not parse YouTube channel URL:", text);
  return null;
}

const YOUTUBE_HOSTS = new Set(["youtube.com", "www.youtube.com", "m.youtube.com"]);

/**
 * The address to hand to the system browser for a reference channel, or null. Catalogue rows come
 * from the hosted service, so only https pages on YouTube itself are opened.
 */
export function openableChannelUrl(text: string): string | null {
  try {
    const url = new URL(withScheme((text ?? "").trim()));
    if (url.protocol !== "https:" || !YOUTUBE_HOSTS.has(url.hostname.toLowerCase())) return null;
    if (url.username || url.password || url.port) return null;
    return url.href;
  } catch {
    return null;
  }
}

/** The first JSON array in a reply (first "[" to last "]"), at most eight ideas. */
export function parseNicheSuggestions(reply: string): BentIdea[] {
  const start = reply.indexOf("[");
  const end = reply.lastIndexOf("]");
  if (start < 0 || end <= start) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(reply.slice(start, end + 1));
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
  return parsed.slice(0, 8).map((item) => {
    const o = (typeof item === "object" && item !== null ? item : {}) as Record<string, unknown>;
    return {
      name: text(o.name) ?? text(o.title) ?? "Untitled",
      description: text(o.description) ?? "",
      angle: text(o.angle) ?? text(o.category) ?? "Variation",
    };
  });
}

export interface IdeaSources {
  subreddits: string[];
  hashtags: string[];
  accounts: string[];
  websites: string[];
  other: string[];
}

/** The catalogue's idea sources; unreadable JSON counts as none. */
export function parseIdeaSources(text: string): IdeaSources {
  let raw: Record<string, unknown> = {};
  try {
    const value: unknown = JSON.parse(text || "{}");
    if (value && typeof value === "object" && !Array.isArray(value)) raw = value as Record<string, unknown>;
  } catch {
    raw = {};
  }
  const list = (v: unknown) => (Array.isArray(v) ? v.map((x) => String(x)) : []);
  return {
    subreddits: list(raw.subreddits),
    hashtags: list(raw.hashtags),
    accounts: list(raw.accounts),
    websites: list(raw.websites),
    other: list(raw.other),
  };
}

function jsonSample(description: string): string {
  return [
    "[",
    "  {",
    '    "name": "Short catchy niche name",',
    `    "description": "${description}",`,
    '    "angle": "Different Subject" | "Different Format" | "Different Emotion" | "Different Audience" | "Mashup"',
    "  }",
    "]",
  ].join("\n");
}

export function buildNicheAnalysisPrompt(niche: Niche): string {
  const lines: string[] = [
    'You are an expert YouTube Shorts strategist. Analyze this successful niche and generate 8 creative "bent" variations that could work just as well.',
    "",
    "## Niche Analysis",
    "",
    `**Niche Name:** ${niche.name}`,
    `**Category:** ${niche.category}`,
    `**Content Style:** ${niche.content_style}`,
    `**Description:** ${niche.description}`,
  ];
  if (niche.example_hooks.length > 0) {
    lines.push("", "**Example Hooks (what makes viewers click):**");
    niche.example_hooks.forEach((hook, i) => lines.push(`${i + 1}. "${hook}"`));
  }
  if (niche.how_to_start) lines.push("", "**How creators make these videos:**", niche.how_to_start);
  const sources = parseIdeaSources(niche.idea_sources);
  const sourceLines: string[] = [];
  if (sources.subreddits.length) sourceLines.push(`Subreddits: ${sources.subreddits.map((s) => `r/${s}`).join(", ")}`);
  if (sources.hashtags.length) sourceLines.push(`Hashtags: ${sources.hashtags.map((s) => `#${s}`).join(", ")}`);
  if (sources.accounts.length) sourceLines.push(`Accounts: ${sources.accounts.map((s) => `@${s}`).join(", ")}`);
  if (sourceLines.length) lines.push("", "**Where creators find ideas:**", ...sourceLines);
  const channels = niche.reference_channels ?? [];
  if (channels.length) lines.push("", "**Successful channels in this niche:**", ...channels.map((c) => `- ${c.name}`));
  lines.push(
    "",
    "## Your Task",
    "",
    "Generate 8 spinoff niche ideas. For each one, think about:",
    "- **Different Subject**: Same format/style, different topic",
    "- **Different Format**: Same subject, different video style",
    "- **Different Emotion**: Same topic, different emotional hook",
    "- **Different Audience**: Same concept, target different viewers",
    "- **Mashup**: Combine elements with another trending format",
    "",
    "Return ONLY a JSON array (no other text):",
    jsonSample("Why this works + how to execute it (2-3 sentences)"),
    "",
    "Be specific and creative. Think about what psychological triggers make the original niche viral and how to transfer those to new topics.",
  );
  return lines.join("\n");
}

export function buildCustomNichePrompt(text: string): string {
  return [
    'You are an expert YouTube Shorts strategist. Generate 8 creative "bent" variations of this niche:',
    "",
    `"${text}"`,
    "",
    "For each variation, consider these angles:",
    "- **Different Subject**: Same format, different topic",
    "- **Different Format**: Same subject, different presentation",
    "- **Different Emotion**: Same topic, different emotional hook",
    "- **Different Audience**: Same concept, different target viewers",
    "- **Mashup**: Combine with another trending format",
    "",
    "Return ONLY a JSON array:",
    jsonSample("Why this works + how to execute (2-3 sentences)"),
  ].join("\n");
}

export type NicheSort = "newest" | "most_views" | "competition";

export interface NicheFilters {
  category: string;
  heat: string;
  competition: string;
  sort: NicheSort;
}

const COMPETITION_ORDER: Record<NicheCompetition, number> = { low: 0, medium: 1, high: 2 };

/** The niches the Browse tab shows, in the chosen order; ties keep the catalogue order (stable sort). */
export function filterAndSortNiches(niches: Niche[], f: NicheFilters): Niche[] {
  const kept = niches.filter(
    (n) =>
      (!f.category || n.category === f.category) &&
      (!f.heat || n.heat === f.heat) &&
      (!f.competition || n.competition === f.competition),
  );
  const time = (n: Niche) => {
    const t = Date.parse(n.publish_date);
    return Number.isFinite(t) ? t : 0;
  };
  if (f.sort === "newest") return [...kept].sort((a, b) => time(b) - time(a));
  if (f.sort === "most_views") return [...kept].sort((a, b) => b.estimated_views_28d - a.estimated_views_28d);
  return [...kept].sort((a, b) => COMPETITION_ORDER[a.competition] - COMPETITION_ORDER[b.competition]);
}

/** Every distinct reference-channel address of the catalogue, in catalogue order. */
export function referenceChannelUrls(niches: Niche[]): string[] {
  const seen = new Set<string>();
  for (const n of niches) for (const c of n.reference_channels ?? []) if (c.url) seen.add(c.url);
  return [...seen];
}
