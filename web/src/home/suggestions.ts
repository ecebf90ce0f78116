import type { TopVideo } from "../data/commandTypes";

/** A chip of the welcome screen and the guided action it starts. */
export interface AssistantSuggestion {
  id: SuggestionId;
  label: string;
  icon: string;
  requiresChannel?: boolean;
  requiresExactlyTwoOrMoreChannels?: boolean;
}

export type SuggestionId =
  | "analyse_top_performing"
  | "analyse_hooks_payoff"
  | "review_patterns"
  | "help_write_script"
  | "give_hook"
  | "what_post_this_week"
  | "compare_channels"
  | "why_growing_slowly"
  | "trending_niches";

export const ASSISTANT_SUGGESTIONS: AssistantSuggestion[] = [
  { id: "analyse_top_performing", label: "Analyse my top performing Short", icon: "📊", requiresChannel: true },
  { id: "analyse_hooks_payoff", label: "Analyse my hooks and payoff", icon: "🎣", requiresChannel: true },
  { id: "review_patterns", label: "Analyse last 5 Shorts for patterns", icon: "🔍", requiresChannel: true },
  { id: "help_write_script", label: "Help me write a script", icon: "✍️" },
  { id: "give_hook", label: "Give me a hook for my Short", icon: "💡" },
  { id: "what_post_this_week", label: "What should I post this week?", icon: "📅" },
  { id: "compare_channels", label: "Compare my two channels", icon: "⚖️", requiresExactlyTwoOrMoreChannels: true },
  { id: "why_growing_slowly", label: "Why am I growing slowly?", icon: "📉", requiresChannel: true },
  { id: "trending_niches", label: "What niches are trending?", icon: "🔥" },
];

/** Actions that ask which channel to use when more than one is connected. */
export const CHANNEL_CHOICE_ACTIONS: ReadonlySet<SuggestionId> = new Set<SuggestionId>([
  "analyse_top_performing",
  "analyse_hooks_payoff",
  "review_patterns",
  "help_write_script",
  "what_post_this_week",
  "why_growing_slowly",
]);

export function availableSuggestions(channelCount: number): AssistantSuggestion[] {
  return ASSISTANT_SUGGESTIONS.filter(
    (s) => !(s.requiresChannel && channelCount < 1) && !(s.requiresExactlyTwoOrMoreChannels && channelCount < 2),
  );
}

/** Fisher-Yates over the given uniform source; the input is left as it was. */
export function shuffleArray<T>(items: readonly T[], random: () => number = Math.random): T[] {
  const out = [...items];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

/**
 * Three chips: the ones not shown last time first (shuffled), then the ones shown last time. With
 * three or fewer available, all of them shuffled and padded from the table's start.
 */
export function pickSuggestions(
  available: AssistantSuggestion[],
  lastShown: string[],
  count = 3,
  random: () => number = Math.random,
): AssistantSuggestion[] {
  if (available.length === 0) return [];
  if (available.length <= count) {
    const out = shuffleArray(available, random);
    for (let i = 0; out.length < count; i = (i + 1) % available.length) out.push(available[i]);
    return out;
  }
  const shown = new Set(lastShown);
  const fresh = shuffleArray(available.filter((s) => !shown.has(s.id)), random);
  const stale = shuffleArray(available.filter((s) => shown.has(s.id)), random);
  return [...fresh, ...stale].slice(0, count);
}

/** The stored ids of the last pick; anything unreadable counts as none. */
export function parseLastShown(value: string | null | undefined): string[] {
  if (!value) return [];
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) ? parsed.filter((x): x is string => typeof x === "string") : [];
  } catch {
    return [];
  }
}

/** Chips in display order: three are ordered by label length, shortest first. */
export function chipOrder(suggestions: AssistantSuggestion[]): AssistantSuggestion[] {
  return suggestions.length === 3 ? [...suggestions].sort((a, b) => a.label.length - b.label.length) : suggestions;
}

const DAY_MS = 24 * 60 * 60 * 1000;

/** UTC year-month-day range ending today and starting `days` × 24 h before now. */
export function dateRange(days: number, now: Date = new Date()): { startDate: string; endDate: string } {
  const ymd = (d: Date) => d.toISOString().slice(0, 10);
  return { startDate: ymd(new Date(now.getTime() - days * DAY_MS)), endDate: ymd(now) };
}

const num = (n: number) => n.toLocaleString();

export interface TopShortStats {
  videoId: string;
  title: string;
  views: number;
  engagedViews: number;
  averageWatchTime: number;
  trafficSources: { source: string; views: number }[];
}

export interface VideoTranscript {
  title: string;
  text: string;
}

export function topShortPrompt(s: TopShortStats): string {
  return [
    "Analyse this user's top performing Short:",
    "",
    `Video: "${s.title}"`,
    `- Views: ${num(s.views)}`,
    `- Engaged Views: ${num(s.engagedViews)}`,
    `- Average Watch Time: ${s.averageWatchTime.toFixed(1)} seconds`,
    "- Top Traffic Sources:",
    ...s.trafficSources.slice(0, 5).map((t) => `- ${t.source}: ${num(t.views)} views`),
    "",
    "Tell them why this video performed well and what patterns they should replicate. Be specific and actionable. Don't just list stats back - provide real insights. End with a follow-up question.",
  ].join("\n");
}

export function videoBlocks(transcripts: VideoTranscript[]): string {
  return transcripts
    .map((t, i) => {
      const text = t.text.length > 1500 ? `${t.text.slice(0, 1500)}...` : t.text;
      return `\nVIDEO ${i + 1}: "${t.title}"\n---\n${text}\n`;
    })
    .join("\n\n");
}

export function hooksPayoffPrompt(transcripts: VideoTranscript[]): string {
  return [
    "Analyse these transcripts from the user's top 5 performing videos:",
    "",
    videoBlocks(transcripts),
    "",
    "For each video, evaluate:",
    "1. What does the hook promise?",
    "2. Does the script deliver on that promise?",
    "3. Does the payoff justify the hook?",
    "4. Specific suggestions to improve both hook and payoff together",
    "",
    "Be direct and constructive. Don't just praise - give actionable feedback. End with a follow-up question.",
  ].join("\n");
}

export function patternsPrompt(transcripts: VideoTranscript[]): string {
  return [
    "Identify structural patterns across these 5 videos:",
    "",
    videoBlocks(transcripts),
    "",
    "Look for:",
    "- How they typically open (hook style, length, tone)",
    "- Where twists or reveals occur",
    "- CTA consistency - do they have one? Where?",
    "- Script length patterns",
    "- Tone consistency",
    "",
    "Frame this as pattern matching, not quality judgement. Help them see their own style. End with a follow-up question.",
  ].join("\n");
}

export function postingPlanPrompt(videos: TopVideo[]): string {
  return [
    "Based on this channel's data from the last 90 days, suggest what they should post this week:",
    "",
    "Top Performing Videos:",
    ...videos.slice(0, 10).map((v, i) => `${i + 1}. "${v.title}" - ${num(v.views)} views`),
    "",
    "Be specific:",
    "- What topics to cover",
    "- What styles performed best",
    "- Any gaps in their content they could fill",
    "- Specific video ideas they could create",
    "",
    "Make it actionable and tied to their actual performance data. End by offering to add any of these as tasks if they want.",
  ].join("\n");
}

/** One channel's part of the comparison. */
export type ComparisonData =
  | { kind: "data"; name: string; subscribers: number | null; videos: TopVideo[] }
  | { kind: "noAccess"; name: string }
  | { kind: "failed"; name: string };

export function comparisonBlock(c: ComparisonData): string {
  if (c.kind === "noAccess") return `Channel: ${c.name}\n- Analytics not available (URL-based channel)`;
  if (c.kind === "failed") return `Channel: ${c.name}\n- Could not fetch analytics`;
  const total = c.videos.reduce((sum, v) => sum + v.views, 0);
  const average = c.videos.length ? Math.round(total / c.videos.length) : 0;
  const top = c.videos[0];
  return [
    "",
    `Channel: ${c.name}`,
    `- Subscribers: ${c.subscribers == null ? "Unknown" : num(c.subscribers)}`,
    `- Videos in last 30 days: ${c.videos.length}`,
    `- Total views (30d): ${num(total)}`,
    `- Average views per video: ${num(average)}`,
    `- Top video: "${top ? top.title : "N/A"}" (${num(top ? top.views : 0)} views)`,
    "",
  ].join("\n");
}

export function comparisonPrompt(blocks: ComparisonData[]): string {
  return [
    "Compare these channels:",
    "",
    blocks.map(comparisonBlock).join("\n"),
    "",
    "Provide a direct comparison:",
    "- Which channel is performing better and why?",
    "- What are the strengths of each channel?",
    "- What can each channel learn from the other?",
    "- Should they focus on one channel or continue both?",
    "",
    "Be honest and direct. Don't sugarcoat if one is clearly outperforming. End with a follow-up question.",
  ].join("\n");
}

export function hookPrompt(topic: string, hasChannel: boolean): string {
  return [
    `The user wants hook ideas for a Short about: "${topic}"`,
    "",
    "Generate 5 different hook options for this topic. Make each hook:",
    "- Under 10 words",
    "- Create immediate curiosity",
    "- Feel like the start of something they need to watch",
    "",
    hasChannel ? "Consider their channel style when crafting these hooks." : "",
    "",
    "Format as a numbered list with brief explanations of why each hook works. End with a follow-up question.",
  ].join("\n");
}

export function topicPlanPrompt(topic: string): string {
  return [
    `The user wants to know what to post this week in the niche/topic: "${topic}"`,
    "",
    "Suggest a practical one-week Shorts posting plan.",
    "",
    "Include:",
    "- 5 specific video ideas",
    "- What angle each video should take",
    "- Which idea should be posted first",
    "- Any obvious mistakes to avoid in this niche",
    "",
    "Keep it concrete and directly useful. End with a follow-up question.",
  ].join("\n");
}

export function growthDiagnosisPrompt(
  answers: { howLong: string; perWeek: string; niche: string },
  subscribers: number | null,
  videos: TopVideo[],
): string {
  const total = videos.reduce((sum, v) => sum + v.views, 0);
  const average = videos.length ? Math.round(total / videos.length) : 0;
  return [
    "The user wants to know why their channel is growing slowly. Here's what they told me:",
    `- How long posting: ${answers.howLong || "Unknown"}`,
    `- Posts per week: ${answers.perWeek || "Unknown"}`,
    `- Niche: ${answers.niche}`,
    "",
    "Channel stats:",
    `- Subscribers: ${subscribers == null ? "Unknown" : num(subscribers)}`,
    `- Videos in last 90 days: ${videos.length}`,
    `- Avg views: ${num(average)}`,
    "",
    "Diagnose why they might be growing slowly. Consider:",
    "- Posting frequency vs. algorithm preferences",
    "- Niche saturation/opportunity",
    "- Content quality indicators from their stats",
    "- Realistic expectations for their timeline",
    "",
    "Be honest but constructive. Give them 3 specific things to focus on. End with a follow-up question.",
  ].join("\n");
}

export function trendingNichesReply(entries: { name: string; description: string }[]): string {
  const list = entries.map((e, i) => `**${i + 1}. ${e.name}**\n${e.description}`).join("\n\n");
  return `Here are the trending niches right now:\n\n${list}\n\nWould you like me to help you explore any of these niches further?`;
}
