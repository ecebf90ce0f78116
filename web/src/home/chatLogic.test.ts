import { describe, expect, it } from "vitest";
import {
  CLOSING_LINES,
  cleanTitle,
  fallbackTitle,
  formatHistoryDate,
  isOpenableLink,
  parseStoredTime,
  parseTaskTags,
  pickClosingLine,
  readClearAnswer,
  replies,
  requestMessages,
  routeUserText,
  tasksToCreate,
} from "./chatLogic";

describe("routing typed text", () => {
  const idle = { awaitingClear: false, guidedWaiting: false };
  it.each([
    ["/TASK Buy milk", idle, { kind: "task", title: "Buy milk" }],
    ["/task   Call Sam  ", idle, { kind: "task", title: "Call Sam" }],
    ["/task", idle, { kind: "chat" }],
    ["/taskify this", idle, { kind: "chat" }],
    ["Could you clear my tasks please", idle, { kind: "clear" }],
    ["WIPE MY LIST", idle, { kind: "clear" }],
    ["yes", idle, { kind: "chat" }],
    ["yes", { awaitingClear: true, guidedWaiting: false }, { kind: "confirmClear" }],
    ["no, don't clear them", { awaitingClear: true, guidedWaiting: false }, { kind: "keepTasks" }],
    ["I know", { awaitingClear: true, guidedWaiting: false }, { kind: "chat" }],
    ["I know", { awaitingClear: true, guidedWaiting: true }, { kind: "guided" }],
    ["/task Film intro", { awaitingClear: true, guidedWaiting: true }, { kind: "task", title: "Film intro" }],
  ] as const)("%j", (text, state, expected) => {
    expect(routeUserText(text, state)).toEqual(expected);
  });

  it("counts tasks in the clear question and the reply", () => {
    expect(replies.clearQuestion(1)).toBe("Are you sure you want to clear all 1 task from your list? This cannot be undone.");
    expect(replies.clearQuestion(3)).toBe("Are you sure you want to clear all 3 tasks from your list? This cannot be undone.");
    expect(replies.cleared(1, "X")).toBe("Done — cleared 1 task from your list. X");
  });
});

describe("the answer to the clear question", () => {
  it.each([
    ["yes", "confirm"],
    ["Yes please", "confirm"],
    ["do it", "confirm"],
    ["confirm", "confirm"],
    ["Clear them!", "confirm"],
    ["no, don't clear them", "decline"],
    ["don’t clear", "decline"],
    ["keep them", "decline"],
    ["yes, but not the ongoing ones", "decline"],
    ["I shouldn't", "decline"],
    ["Nevermind", "decline"],
    ["I know", null],
    ["doing it later", null],
  ] as const)("%s", (text, expected) => {
    expect(readClearAnswer(text)).toBe(expected);
  });
});

describe("parseTaskTags", () => {
  it.each([
    [
      "Task noted — anything else I can help with?\n<tasks>[{\"title\": \"Edit video\", \"type\": \"today\"}]</tasks>",
      "Task noted — anything else I can help with?",
      [{ title: "Edit video", type: "today" }],
    ],
    ['Sure <tasks>{"title": "One", "type": "ongoing"}</tasks>', "Sure", [{ title: "One", type: "ongoing" }]],
    ['Ok\n<task>\n{"title": "Post", "type": "ongoing"}\n</task>', "Ok", [{ title: "Post", type: "ongoing" }]],
    ["Broken <tasks>[{title: nope}]</tasks>", "Broken <tasks>[{title: nope}]</tasks>", []],
    ['Broken <tasks>nope</tasks> <task>{"title":"x","type":"today"}</task>', 'Broken <tasks>nope</tasks>', [{ title: "x", type: "today" }]],
    ["No tags here", "No tags here", []],
    ["Unclosed <tasks>[]", "Unclosed <tasks>[]", []],
  ])("%j", (reply, cleaned, tasks) => {
    expect(parseTaskTags(reply)).toEqual({ cleanedResponse: cleaned, tasks });
  });
});

describe("tasks from a reply", () => {
  it("skips titles already pending in any letter case, keeps duplicates inside the reply", () => {
    const reply = [
      { title: " Edit Video ", type: "today" },
      { title: "Post short", type: "today" },
      { title: "Post short", type: "ongoing" },
    ];
    expect(tasksToCreate(reply, ["edit video"])).toEqual([
      { title: "Post short", type: "today", description: null },
      { title: "Post short", type: "ongoing", description: null },
    ]);
  });
});

describe("titles", () => {
  it.each([
    ["Short seed", "Short seed"],
    ["x".repeat(40), "x".repeat(40)],
    ["y".repeat(41), `${"y".repeat(40)}...`],
  ])("falls back to the seed %#", (seed, title) => {
    expect(fallbackTitle(seed)).toBe(title);
  });
  it.each([
    ['  "Growth Plan Ideas"  ', "Growth Plan Ideas"],
    ["'Quoted'", "Quoted"],
    ['""Double""', '"Double"'],
  ])("cleans %j", (reply, title) => {
    expect(cleanTitle(reply)).toBe(title);
  });
});

describe("pickClosingLine", () => {
  it("never repeats the last line and reaches every other line", () => {
    let seed = 7;
    const seeded = () => {
      seed = (seed * 16807) % 2147483647;
      return (seed - 1) / 2147483646;
    };
    let last: string | null = null;
    const seen = new Set<string>();
    for (let i = 0; i < 200; i++) {
      const line = pickClosingLine(last, seeded);
      expect(line).not.toBe(last);
      seen.add(line);
      last = line;
    }
    expect(seen.size).toBe(CLOSING_LINES.length);
    expect(pickClosingLine(CLOSING_LINES[0], () => 0)).toBe(CLOSING_LINES[1]);
    expect(pickClosingLine(CLOSING_LINES[5], () => 0.9999)).toBe(CLOSING_LINES[4]);
  });
});

describe("links and times", () => {
  it.each([
    ["https://youtube.com/watch?v=1", true],
    ["http://example.com", true],
    ["javascript:alert(1)", false],
    ["mailto:a@b.c", false],
    ["tel:123", false],
    ["/relative", false],
    [undefined, false],
  ])("%s openable: %s", (href, ok) => {
    expect(isOpenableLink(href)).toBe(ok);
  });

  it("reads stored UTC texts without a zone as UTC", () => {
    expect(parseStoredTime("2026-03-01 23:30:00").toISOString()).toBe("2026-03-01T23:30:00.000Z");
    expect(parseStoredTime("2026-03-01T23:30:00.000Z").toISOString()).toBe("2026-03-01T23:30:00.000Z");
    const saved = process.env.TZ;
    process.env.TZ = "Pacific/Auckland";
    expect(formatHistoryDate("2026-03-01 23:30:00")).toBe("Mar 2");
    process.env.TZ = saved;
  });
});

describe("requestMessages", () => {
  const a = (content: string) => ({ role: "assistant" as const, content });
  const u = (content: string) => ({ role: "user" as const, content });
  it.each([
    ["a fresh chat", [], [u("P")]],
    ["a guided action's own lines", [a("Analysing..."), a("Which channel?")], [u("P")]],
    ["lines before the user's first turn", [a("Hi"), u("q"), a("r")], [u("q"), a("r"), u("P")]],
    ["an ordinary conversation", [u("q"), a("r")], [u("q"), a("r"), u("P")]],
  ])("%s: starts with the user's turn", (_name, before, expected) => {
    const withTimes = before.map((m) => ({ ...m, timestamp: "t" }));
    expect(requestMessages(withTimes, "P")).toEqual(expected);
  });

  it("puts an unshown prompt back before the reply that answered it", () => {
    const analysis = a("Your Short worked because...");
    expect(requestMessages([a("Analysing..."), analysis], "why?", (m) => (m === analysis ? "Analyse this Short" : undefined))).toEqual([
      u("Analyse this Short"),
      analysis,
      u("why?"),
    ]);
  });
});
