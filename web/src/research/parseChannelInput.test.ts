import { describe, expect, it } from "vitest";
import { handleToStore, parseChannelInput, placeholderChannel } from "./parseChannelInput";

describe("parseChannelInput", () => {
  it.each([
    ["@somechannel", { kind: "handle", value: "somechannel" }],
    ["  @my.channel-tv  ", { kind: "handle", value: "my.channel-tv" }],
    ["UCabc123", { kind: "channelId", value: "UCabc123" }],
    ["uc_x-Y9", { kind: "channelId", value: "uc_x-Y9" }],
    [
      "https://www.youtube.com/channel/UCabc123/videos",
      { kind: "channelId", value: "UCabc123", address: "https://www.youtube.com/channel/UCabc123/videos" },
    ],
    ["youtube.com/@Some_Name/", { kind: "handle", value: "Some_Name", address: "https://youtube.com/@Some_Name/" }],
    ["http://m.youtube.com/@x.y", { kind: "handle", value: "x.y", address: "http://m.youtube.com/@x.y" }],
    ["www.youtube.com/@budgetbites", { kind: "handle", value: "budgetbites", address: "https://www.youtube.com/@budgetbites" }],
    ["https://www.youtube.com/c/Some.Name", { kind: "customName", value: "Some.Name", address: "https://www.youtube.com/c/Some.Name" }],
    ["https://youtube.com/C/Upper", { kind: "customName", value: "Upper", address: "https://youtube.com/C/Upper" }],
    ["https://www.youtube.com/user/OldName", { kind: "customName", value: "OldName", address: "https://www.youtube.com/user/OldName" }],
    // the channel-id rule comes first, even when a handle follows
    ["https://www.youtube.com/channel/UCid/@other", { kind: "channelId", value: "UCid", address: "https://www.youtube.com/channel/UCid/@other" }],
  ])("%j reads as %j", (input, expected) => {
    expect(parseChannelInput(input)).toEqual(expected);
  });

  it.each([
    ["empty", ""],
    ["blanks", "   "],
    ["@ alone", "@"],
    ["a bare word is a host with an empty path", "somechannel"],
    ["a YouTube address naming no channel", "https://www.youtube.com/watch?v=abc"],
    ["another host", "https://example.com/@somechannel"],
    ["a host that only ends like YouTube", "https://notyoutube.com/@x"],
    ["free text that is no address", "some channel name"],
    ["text that reads as an option", "--exec rm"],
    ["a handle with a blank", "@two words"],
    ["/channel/ without UC", "https://www.youtube.com/channel/abc"],
  ])("%s gives no result", (_label, input) => {
    expect(parseChannelInput(input)).toBeNull();
  });
});

describe("stored handle and placeholders", () => {
  it.each([
    ["@somechannel", "@somechannel", { id: "handle_somechannel", name: "@somechannel" }],
    ["https://www.youtube.com/c/Some.Name", "@Some.Name", { id: "custom_Some.Name", name: "Some.Name" }],
    ["UCabc123", null, { id: "UCabc123", name: "UCabc123" }],
    ["https://www.youtube.com/channel/UCabc123/videos", null, { id: "UCabc123", name: "UCabc123" }],
  ])("%s", (input, handle, placeholder) => {
    const parsed = parseChannelInput(input)!;
    expect(handleToStore(parsed)).toBe(handle);
    expect(placeholderChannel(parsed)).toEqual(placeholder);
  });
});
