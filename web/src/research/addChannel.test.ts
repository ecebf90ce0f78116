import { describe, expect, it, vi } from "vitest";
import type { ChannelRow } from "../data";
import { addChannel, CATEGORY_REQUIRED, INVALID_CHANNEL_INPUT, type AddChannelDeps } from "./addChannel";

// the native lookup's errors: yt-dlp says there is no such channel; yt-dlp printed why it could not look
const NOT_FOUND = "Channel not found";
const NO_NETWORK =
  "yt-dlp failed to get channel info: ERROR: [youtube:tab] @somechannel: Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name resolution> (caused by TransportError(\"<urlopen error [Errno -3] Temporary failure in name resolution>\"))\n";

const stored: ChannelRow = {
  id: "UCstored",
  name: "Stored Name",
  profile_picture: "https://img/p.jpg",
  subscriber_count: 999,
  total_views: 5,
  video_count: 6,
  created_at: null,
  archived: 0,
  json_profile: null,
  custom_url: "@somechannel",
};

function deps(overrides: Partial<AddChannelDeps> = {}) {
  const d = {
    getChannelInfoYtdlp: vi.fn<AddChannelDeps["getChannelInfoYtdlp"]>(async () => {
      throw NO_NETWORK;
    }),
    findStoredChannel: vi.fn<AddChannelDeps["findStoredChannel"]>(async () => null),
    saveChannel: vi.fn<AddChannelDeps["saveChannel"]>(async () => {}),
    createCategory: vi.fn<AddChannelDeps["createCategory"]>(async ({ name, color }) => ({ id: 77, name, color })),
    addChannelToCategory: vi.fn<AddChannelDeps["addChannelToCategory"]>(async () => {}),
    ...overrides,
  };
  return d;
}

const cats = [
  { id: 1, name: "A", color: null },
  { id: 2, name: "B", color: null },
];

describe("addChannel", () => {
  it.each([
    ["free text", "some channel name", null],
    ["another host", "https://example.com/@x", null],
    ["@ alone", "@", null],
  ])("refuses %s before running anything", async (_label, input) => {
    const d = deps();
    await expect(addChannel(d, input, 1, null, cats)).rejects.toThrow(INVALID_CHANNEL_INPUT);
    expect(d.getChannelInfoYtdlp).not.toHaveBeenCalled();
    expect(d.saveChannel).not.toHaveBeenCalled();
  });

  it("refuses a channel without a category, before anything is saved", async () => {
    const d = deps();
    await expect(addChannel(d, "@somechannel", null, null, cats)).rejects.toThrow(CATEGORY_REQUIRED);
    expect(d.getChannelInfoYtdlp).not.toHaveBeenCalled();
    expect(d.saveChannel).not.toHaveBeenCalled();
  });

  it("saves what yt-dlp read, with the typed handle, into a new category of the next palette colour", async () => {
    const d = deps({
      getChannelInfoYtdlp: vi.fn(async () => ({ id: "UCreal", name: "Real", subscriber_count: 42, thumbnail: "https://img/t.jpg", description: null })),
    });
    expect(await addChannel(d, "  https://www.youtube.com/@real.one ", null, "New", cats)).toEqual({ text: "Added Real!", type: "success", saved: true });
    expect(d.getChannelInfoYtdlp).toHaveBeenCalledWith("https://www.youtube.com/@real.one");
    expect(d.saveChannel).toHaveBeenCalledWith({
      id: "UCreal",
      name: "Real",
      profile_picture: "https://img/t.jpg",
      subscriber_count: 42,
      total_views: null,
      video_count: null,
      custom_url: "@real.one",
    });
    expect(d.createCategory).toHaveBeenCalledWith({ name: "New", color: "#FFD600" });
    expect(d.addChannelToCategory).toHaveBeenCalledWith("UCreal", 77);
  });

  it.each([
    ["youtube.com/@launchwindow", "https://youtube.com/@launchwindow"],
    ["www.youtube.com/@budgetbites", "https://www.youtube.com/@budgetbites"],
    ["  @real.one ", "@real.one"],
    ["UCabc123", "UCabc123"],
  ])("asks yt-dlp about %j as %j and saves what it read, not a placeholder", async (input, asked) => {
    const d = deps({
      getChannelInfoYtdlp: vi.fn(async (text: string) => {
        if (!text.startsWith("https://") && !text.startsWith("@") && !text.startsWith("UC")) throw "yt-dlp failed: not a channel";
        return { id: "UCreal", name: "Real", subscriber_count: null, thumbnail: null, description: null };
      }),
    });
    expect((await addChannel(d, input, 1, null, cats)).text).toBe("Added Real!");
    expect(d.getChannelInfoYtdlp).toHaveBeenCalledWith(asked);
    expect(d.saveChannel).toHaveBeenCalledTimes(1);
    expect(d.saveChannel).toHaveBeenCalledWith(expect.objectContaining({ id: "UCreal", name: "Real" }));
    expect(d.addChannelToCategory).toHaveBeenCalledWith("UCreal", 1);
  });

  it.each([
    ["@somechannel", { id: "handle_somechannel", name: "@somechannel", custom_url: "@somechannel" }],
    ["https://www.youtube.com/c/Some.Name", { id: "custom_Some.Name", name: "Some.Name", custom_url: "@Some.Name" }],
    ["UCabc123", { id: "UCabc123", name: "UCabc123", custom_url: null }],
  ])("yt-dlp unable to look %s up saves the placeholder and says its details are missing", async (input, expected) => {
    const d = deps();
    expect(await addChannel(d, input, 2, null, cats)).toEqual({
      text: `Added ${expected.name} without its details: Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name resolution>`,
      type: "warning",
      saved: true,
    });
    expect(d.saveChannel).toHaveBeenCalledWith({ ...expected, profile_picture: null, subscriber_count: null, total_views: null, video_count: null });
    expect(d.addChannelToCategory).toHaveBeenCalledWith(expected.id, 2);
  });

  it.each([
    ["not installed", "yt-dlp binary not found. Tried multiple paths.", "yt-dlp binary not found. Tried multiple paths."],
    ["not started", "Failed to run yt-dlp: Permission denied", "Failed to run yt-dlp: Permission denied"],
    [
      "a long error line",
      `yt-dlp failed to get channel info: ERROR: [youtube:tab] @x: Unable to download webpage: ${"x".repeat(200)}`,
      `Unable to download webpage: ${"x".repeat(91)}…`,
    ],
  ])("the toast of an addition without details says why in a few words: %s", async (_case, error, why) => {
    const d = deps({
      getChannelInfoYtdlp: vi.fn(async () => {
        throw error;
      }),
    });
    expect((await addChannel(d, "@somechannel", 2, null, cats)).text).toBe(`Added @somechannel without its details: ${why}`);
  });

  it("a channel yt-dlp says does not exist is not saved, nor its new category made", async () => {
    const d = deps({
      getChannelInfoYtdlp: vi.fn(async () => {
        throw NOT_FOUND;
      }),
      findStoredChannel: vi.fn(async () => stored),
    });
    expect(await addChannel(d, "@nosuchchannel123", null, "New", cats)).toEqual({ text: "Channel not found", type: "error", saved: false });
    expect(d.saveChannel).not.toHaveBeenCalled();
    expect(d.createCategory).not.toHaveBeenCalled();
    expect(d.addChannelToCategory).not.toHaveBeenCalled();
  });

  it("yt-dlp failing on a stored channel keeps its name, picture and counts and only files it", async () => {
    const d = deps({ findStoredChannel: vi.fn(async () => stored) });
    expect(await addChannel(d, "@somechannel", 2, null, cats)).toEqual({
      text: "Added Stored Name; its details could not be updated: Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name resolution>",
      type: "warning",
      saved: true,
    });
    expect(d.findStoredChannel).toHaveBeenCalledWith("handle_somechannel", "@somechannel");
    expect(d.saveChannel).not.toHaveBeenCalled();
    expect(d.addChannelToCategory).toHaveBeenCalledWith("UCstored", 2);
  });

  it("a failed save is thrown to the dialog, not covered by the placeholder", async () => {
    const d = deps({
      getChannelInfoYtdlp: vi.fn(async () => ({ id: "UCreal", name: "Real", subscriber_count: null, thumbnail: null, description: null })),
      saveChannel: vi.fn(async () => {
        throw new Error("database is locked");
      }),
    });
    await expect(addChannel(d, "@real", 1, null, cats)).rejects.toThrow("database is locked");
    expect(d.saveChannel).toHaveBeenCalledTimes(1);
    expect(d.addChannelToCategory).not.toHaveBeenCalled();
  });
});
