import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../platform/testing/fakeShell";
import { generateLineAudio, generateVaultTitle, getChannelShorts, isServiceUnreachable, rewriteWithClaude } from "./commands";

let shell: ReturnType<typeof installFakeShell> | undefined;
afterEach(() => {
  shell?.uninstall();
  shell = undefined;
});

describe("command wrappers", () => {
  it.each([
    ["a transport failure inside a command's own text", "ViewStats request failed: Could not reach the Quorvantis service: Server returned nothing (no headers, no data)", true],
    ["a transport failure with a trailing kind", "Failed to send request to proxy: Could not reach the Quorvantis service: Couldn't connect to server (kind: None)", true],
    ["the backend's answer to an expired session", "Session expired - please log in again", false],
    ["a status the backend answered with", "ViewStats API error (502 Bad Gateway): ", false],
    ["the page not reaching the application itself", "get_viewstats_all_time: the application is not reachable (Failed to fetch)", false],
    ["an error object", new Error("Could not reach the Quorvantis service: x"), false],
  ])("isServiceUnreachable: %s", (_case, err, expected) => {
    expect(isServiceUnreachable(err)).toBe(expected);
  });

  it.each([
    ["a tagged answer is cleaned", () => "  <b>Morning\n  Routine</b> ", "Morning Routine"],
    ["a one-letter answer falls back to the first six words", () => "X", "one two three four five six"],
    ["a lone emoji is one character and falls back", () => "\u{1F600}", "one two three four five six"],
    ["a two-character answer stands", () => "Ok", "Ok"],
    ["an answer about a task falls back", () => "TASK: write a title", "one two three four five six"],
    ["a failed command falls back", () => Promise.reject("Session expired - please log in again"), "one two three four five six"],
  ])("generateVaultTitle: %s", async (_case, answer, expected) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    shell = installFakeShell({ generate_vault_title: answer });
    await expect(generateVaultTitle("tok", " one two three four five six seven ")).resolves.toBe(expected);
  });

  it("generateVaultTitle of an empty script falls back to Untitled Script", async () => {
    shell = installFakeShell({ generate_vault_title: () => "" });
    await expect(generateVaultTitle("tok", "   ")).resolves.toBe("Untitled Script");
  });

  it("sends an empty style profile as null and leaves absent optional arguments out", async () => {
    shell = installFakeShell({ rewrite_with_claude: () => "new text", get_channel_shorts: () => [] });
    await rewriteWithClaude("tok", [], ["r"], "Cat", "");
    await getChannelShorts("UC1", "tok", undefined, 20);
    expect(shell.calls.map((c) => c.args)).toEqual([
      { authToken: "tok", messages: [], rules: ["r"], categoryName: "Cat", jsonProfile: null },
      { channelId: "UC1", authToken: "tok", offset: 20 },
    ]);
  });

  it("generateLineAudio leaves out only an absent owner id: an empty one takes the shared-library route", async () => {
    shell = installFakeShell({ generate_line_audio: () => ({ success: true, file_path: "/p", message: "m" }) });
    await generateLineAudio("tok", "v", "Hi", 0, "session_1", null, "");
    await generateLineAudio("tok", "v", "Hi", 1, "session_1", null, null);
    await generateLineAudio("tok", "v", "Hi", 2, "session_1");
    expect(shell.calls.map((c) => c.args.publicOwnerId)).toEqual(["", undefined, undefined]);
    expect(shell.calls.map((c) => "publicOwnerId" in c.args)).toEqual([true, false, false]);
  });
});
