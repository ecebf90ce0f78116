import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { DATA_PRIVACY_STATEMENT } from "../shell/privacyStatement";
import { FALSE_PRIVACY_CLAIMS } from "../shell/testing/privacyClaims";
import {
  ASSISTANT_BASE_PROMPT,
  buildAppContext,
  buildAssistantSystemPrompt,
  channelContextText,
  multiChannelContextText,
} from "./assistantPrompt";

const RULE = "=".repeat(78);

describe("the base prompt", () => {
  it("opens with the assistant's line and frames its six sections with rules", () => {
    expect(ASSISTANT_BASE_PROMPT.split("\n")[0]).toBe(
      "You are Quorvantis AI, a YouTube content strategy assistant embedded in Quorvantis. You help creators with their content strategy, scripts, analytics, and channel growth.",
    );
    for (const heading of [
      "COMMUNICATION STYLE",
      "PERSONALITY SWITCHING",
      "WHAT IS EXPLICITLY ALLOWED",
      "DATA PRIVACY QUESTION",
      "HARD RESTRICTIONS — REFUSE ALL OF THE FOLLOWING",
      "RULES",
    ]) {
      expect(ASSISTANT_BASE_PROMPT).toContain(`\n\n${RULE}\n${heading}\n${RULE}\n`);
    }
    expect(ASSISTANT_BASE_PROMPT).toContain('<tasks>[{"title": "task title", "type": "today"}]</tasks>');
    expect(ASSISTANT_BASE_PROMPT.length).toBeGreaterThan(6000);
  });
});

/** The text of every string literal of a C++ source, in order (adjacent literals join into one text). */
function cppLiterals(source: string): string {
  return [...source.matchAll(/"((?:[^"\\\n]|\\.)*)"/g)].map((m) => JSON.parse(`"${m[1]}"`) as string).join("");
}

describe("the privacy answer", () => {
  const nativePrompts = readFileSync(fileURLToPath(import.meta.url.replace(/web\/src\/home\/[^/]+$/, "src/commands/anthropic/claude_prompts.cpp")), "utf8");

  it.each([
    ["the assistant's prompt", () => ASSISTANT_BASE_PROMPT],
    ["the native default assistant prompt", () => cppLiterals(nativePrompts)],
  ])("%s gives the statement of what leaves the device, and no false claim", (_, text) => {
    const prompt = text();
    expect(prompt).toContain("DATA PRIVACY QUESTION\n");
    expect(prompt).toContain(`\n"${DATA_PRIVACY_STATEMENT}"\n`);
    for (const claim of FALSE_PRIVACY_CLAIMS) expect(prompt).not.toContain(claim);
  });

  it("names what stays local and every service that receives data", () => {
    for (const part of [
      "on your device, in a local SQLite database",
      "through the Quorvantis service to Anthropic's Claude",
      "to ElevenLabs or Ai33",
      "to the YouTube Data API and ViewStats",
      "straight from Google's APIs with your own Google sign-in",
      "the Quorvantis account service",
    ])
      expect(DATA_PRIVACY_STATEMENT).toContain(part);
  });
});

describe("buildAppContext and the prompt", () => {
  it("is the base prompt alone when there is no data, plus the channel block when given", () => {
    expect(buildAppContext({})).toBe("");
    expect(buildAppContext({ trackedChannels: [], myChannels: [], voiceLabSession: { lines: [] }, rewriteMessages: [], niches: [] })).toBe("");
    expect(buildAssistantSystemPrompt(undefined, "")).toBe(ASSISTANT_BASE_PROMPT);
    expect(buildAssistantSystemPrompt("CH", "")).toBe(`${ASSISTANT_BASE_PROMPT}\n\nCURRENT CHANNEL CONTEXT:\nCH`);
  });

  it("lists the ten largest of 25 tracked channels", () => {
    const channels = Array.from({ length: 25 }, (_, i) => ({
      name: `C${String(i).padStart(2, "0")}`,
      subscriber_count: i === 3 ? null : i * 1000,
    }));
    const text = buildAppContext({ trackedChannels: channels });
    const lines = text.split("\n");
    expect(lines[0]).toBe("[TRACKED CHANNELS] (25 total, showing top 10):");
    expect(lines.slice(1)).toEqual(Array.from({ length: 10 }, (_, k) => `- C${24 - k} | ${24 - k}.0K subs`));
  });

  it("writes every section in order, joined by blank lines", () => {
    const text = buildAppContext({
      trackedChannels: [{ name: "Zero", subscriber_count: 0 }],
      myChannels: [
        { name: "Mine", subscriber_count: 1_250_000, is_oauth: true },
        { name: "ByUrl", subscriber_count: 999, is_oauth: false },
      ],
      voiceLabSession: { lines: [{ text: "a".repeat(300) }, { text: "b".repeat(200) }, { text: "c" }] },
      rewriteMessages: [
        { role: "assistant", content: "old" },
        { role: "assistant", content: "latest script" },
        { role: "user", content: "thanks" },
      ],
      niches: Array.from({ length: 9 }, (_, i) => ({ name: `N${i}`, heat: "rising" as const, competition: "low" as const })),
    });
    expect(text).toBe(
      [
        "[TRACKED CHANNELS] (1 total, showing top 1):\n- Zero",
        "[USER CHANNELS] (2 total):\n- Mine | 1.3M subs | OAuth connected\n- ByUrl | 999 subs",
        `[ACTIVE VOICELAB SCRIPT]:\n"${"a".repeat(300)} ${"b".repeat(199)}..."`,
        '[ACTIVE REWRITE SCRIPT]:\n"latest script"',
        "[TRENDING NICHES] (current trending niches on the platform):\n" +
          Array.from({ length: 8 }, (_, i) => `- N${i} (rising, low competition)`).join("\n"),
      ].join("\n\n"),
    );
    const prompt = buildAssistantSystemPrompt("CH", text);
    expect(prompt.startsWith(`${ASSISTANT_BASE_PROMPT}\n\n${RULE}\nAPP CONTEXT (Use this data to give specific, personalised advice)\n${RULE}\n${text}\n\nCONTEXT USAGE RULES:\n`)).toBe(true);
    expect(prompt).toContain("SAVED NICHES");
    expect(prompt.endsWith("\n\nCURRENT CHANNEL CONTEXT:\nCH")).toBe(true);
  });

  it("quotes a 500-character script whole", () => {
    const text = buildAppContext({ voiceLabSession: { lines: [{ text: "x".repeat(500) }] } });
    expect(text).toBe(`[ACTIVE VOICELAB SCRIPT]:\n"${"x".repeat(500)}"`);
  });
});

describe("channel texts", () => {
  it("describes one channel and several", () => {
    expect(channelContextText({ id: "UC1", name: "Cats", subscriber_count: 12345 })).toBe(
      "The user has connected their YouTube channel:\n- Channel Name: Cats\n- Channel ID: UC1\n- Subscribers: 12,345\n\nConsider their channel's context when providing advice.",
    );
    expect(
      multiChannelContextText([
        { id: "UC1", name: "Cats", subscriber_count: 5 },
        { id: "UC2", name: "Dogs", subscriber_count: null },
      ]),
    ).toBe(
      "The user has connected multiple YouTube channels:\n\nChannel 1: Cats\n- ID: UC1\n- Subscribers: 5\n\n\nChannel 2: Dogs\n- ID: UC2\n- Subscribers: Unknown",
    );
  });
});
