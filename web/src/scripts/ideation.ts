import {
  generateIdeasWithClaude,
  getScriptsByCategory,
  type IdeaCard,
  type IdeaInput,
  type ScriptSummary,
} from "../data";

export const IDEA_LANGUAGES = [
  "English",
  "Spanish",
  "Portuguese",
  "French",
  "German",
  "Italian",
  "Japanese",
  "Korean",
  "Chinese",
  "Hindi",
  "Arabic",
] as const;

export const STYLE_TAG_COLORS: Record<string, string> = {
  Story: "#3b82f6",
  List: "#22c55e",
  Comparison: "#eab308",
  Tutorial: "#06b6d4",
  Reaction: "#ec4899",
  Theory: "var(--accent)",
  Fact: "#f97316",
  "Hidden Detail": "#6366f1",
  "Myth Busting": "#ef4444",
};

export const styleTagColor = (tag: string | null | undefined) => (tag && STYLE_TAG_COLORS[tag]) || "var(--accent)";

export const IDEATION_KEYS = {
  category: "quorvantis-ideation-category",
  language: "quorvantis-ideation-language",
  tab: "quorvantis-ideation-tab",
  ideas: "quorvantis-ideation-ideas",
} as const;

export const SAMPLE_SIZE = 8;
export const PREVIEW_CHARS = 200;
export const MIN_SCRIPTS_FOR_IDEAS = 10;

/** The first `n` characters (whole code points: never half of a surrogate pair). */
export function firstChars(text: string, n: number): string {
  return Array.from(text ?? "").slice(0, n).join("");
}

/** min(8, n) scripts in random order, each as {title, preview}. */
export function sampleSummaries(
  scripts: { title: string; text: string }[],
  random: () => number = Math.random,
): ScriptSummary[] {
  const shuffled = [...scripts];
  for (let i = shuffled.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [shuffled[i], shuffled[j]] = [shuffled[j], shuffled[i]];
  }
  return shuffled.slice(0, SAMPLE_SIZE).map((s) => ({ title: s.title, preview: firstChars(s.text, PREVIEW_CHARS) }));
}

const ideaFields = (idea: IdeaInput): IdeaCard => ({
  title: idea.title,
  hook: idea.hook,
  outline: idea.outline,
  style_tag: idea.style_tag,
});

/**
 * Asks for new ideas from a sample of the category's scripts, steered by the ideas the user liked
 * in the category before (left out of the call when there are none).
 */
export async function requestIdeas(
  request: { token: string; categoryId: number; categoryName: string; language: string; liked: IdeaInput[] },
  random: () => number = Math.random,
): Promise<IdeaCard[]> {
  const scripts = await getScriptsByCategory(request.categoryId);
  const summaries = sampleSummaries(scripts, random);
  return generateIdeasWithClaude(
    request.token,
    summaries,
    request.categoryName,
    request.language,
    request.liked.length > 0 ? request.liked.map(ideaFields) : undefined,
  );
}

export function generatedToast(n: number): string {
  return `Generated ${n} new idea${n === 1 ? "" : "s"}!`;
}

/** The initial script that "Write Full Script" hands to the Rewrite tab. */
export function ideaToScript(idea: IdeaInput): string {
  return [
    "Write a full script based on this idea:",
    "",
    `Title: ${idea.title}`,
    `Hook: ${idea.hook}`,
    "Outline:",
    idea.outline,
    `Style: ${idea.style_tag}`,
  ].join("\n");
}

/** The stored unsaved ideas; an empty list when absent or not valid JSON. */
export function loadStoredIdeas(storage: Storage = localStorage): IdeaCard[] {
  const raw = storage.getItem(IDEATION_KEYS.ideas);
  if (!raw) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? (parsed as IdeaCard[]) : [];
  } catch {
    return [];
  }
}

export function storeIdeas(ideas: IdeaCard[], storage: Storage = localStorage): void {
  if (ideas.length === 0) storage.removeItem(IDEATION_KEYS.ideas);
  else storage.setItem(IDEATION_KEYS.ideas, JSON.stringify(ideas.map(ideaFields)));
}
