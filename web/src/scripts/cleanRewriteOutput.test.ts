import { describe, expect, it } from "vitest";
import { cleanRewriteOutput } from "./cleanRewriteOutput";

describe("cleanRewriteOutput", () => {
  it("drops a preamble, list marks and the closing paragraph", () => {
    const reply =
      "Sure! Here's the rewritten script:\n\nThe ocean hides a secret.\n- Nobody saw it coming.\n\nLet me know if you want it shorter!";
    expect(cleanRewriteOutput(reply)).toBe("The ocean hides a secret.\nNobody saw it coming.");
  });

  it("keeps only the word, the colon and the text of a numbered bold line", () => {
    expect(cleanRewriteOutput("1. **Hook:** you won't believe this")).toBe("Hook: you won't believe this");
  });

  it("keeps every non-empty line, trimmed, of a reply without preamble or commentary", () => {
    expect(cleanRewriteOutput("  First line.  \n\n   Second line.\n\nThird line.  ")).toBe("First line.\nSecond line.\nThird line.");
  });

  it.each([
    ["Here is your rewritten version:\nLine.", "Line."],
    ["Here's a revised script (tighter):\n\nLine.", "Line."],
    ["I've rewritten it to be punchier:\nLine.", "Line."],
    ["Okay, here's the new one:\nLine.", "Line."],
    ["Absolutely! I've tightened it:\nLine.", "Line."],
    ["Of course, here is the script:\nLine.", "Line."],
    ["GREAT! HERE'S THE SCRIPT:\nLine.", "Line."],
    // a colon-less opening line is not a preamble
    ["Here's the thing nobody tells you\nLine.", "Here's the thing nobody tells you\nLine."],
  ])("preamble %j", (reply, clean) => {
    expect(cleanRewriteOutput(reply)).toBe(clean);
  });

  it.each([
    "I made the following changes: shorter hook.",
    "I tightened the middle.",
    "Key changes:\n- shorter",
    "Changes made: none",
    "Changes include a new ending.",
    "This version is shorter.",
    "Note: kept the hook.",
    "Notes: two.",
    "P.S.: enjoy",
    "PS: enjoy",
    "Feel free to adjust.",
    "I've kept the tone.",
    "The main changes are these.",
    "The changes are small.",
    "Would you like another pass?",
  ])("commentary %j", (tail) => {
    expect(cleanRewriteOutput(`Script line one.\nScript line two.\n\n${tail}\nMore words.`)).toBe(
      "Script line one.\nScript line two.",
    );
  });

  it.each([
    ["* bullet", "bullet"],
    ["• bullet", "bullet"],
    ["– dash", "dash"],
    ["2) second", "second"],
    ["**whole line bold**", "whole line bold"],
    ["a *soft* word", "a soft word"],
    ["## Heading", "Heading"],
  ])("line %j", (line, clean) => {
    expect(cleanRewriteOutput(line)).toBe(clean);
  });
});
