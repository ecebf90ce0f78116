import { afterEach, describe, expect, it } from "vitest";
import type { ChannelRow } from "../data";
import { installFakeShell } from "../platform/testing/fakeShell";
import { channelExport, exportFileName, saveChannelExport } from "./exportChannel";

const channel: ChannelRow = {
  id: "UCabc",
  name: "Café & Co. 2",
  profile_picture: null,
  subscriber_count: 10,
  total_views: null,
  video_count: 3,
  created_at: null,
  archived: 0,
  json_profile: null,
  custom_url: "@cafe",
};

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => shell?.uninstall());

describe("Export as JSON", () => {
  it.each([
    ["Café & Co. 2", "Caf____Co__2.json"],
    ["plain", "plain.json"],
    ["../../etc/passwd", "______etc_passwd.json"],
  ])("%s is saved as %s", (name, file) => {
    expect(exportFileName(name)).toBe(file);
  });

  it("offers the export folder and writes the record indented by two spaces", async () => {
    let written: number[] = [];
    shell = installFakeShell({
      get_exports_path: () => "/home/u/Quorvantis/exports",
      "plugin:dialog|save": ({ options }) => {
        expect((options as { defaultPath: string }).defaultPath).toBe("/home/u/Quorvantis/exports/Caf____Co__2.json");
        return "/home/u/Quorvantis/exports/chosen.json";
      },
      "plugin:fs|write_file": ({ path, data }) => {
        expect(path).toBe("/home/u/Quorvantis/exports/chosen.json");
        written = data as number[];
        return null;
      },
    });
    expect(await saveChannelExport(channelExport(channel, null))).toBe(true);
    const text = new TextDecoder().decode(Uint8Array.from(written));
    expect(text).toBe(JSON.stringify(channelExport(channel, null), null, 2));
    expect(JSON.parse(text)).toEqual({
      id: "UCabc",
      name: "Café & Co. 2",
      url: "https://www.youtube.com/channel/UCabc",
      profile_picture: null,
      subscriber_count: 10,
      total_views: null,
      video_count: 3,
      category: null,
    });
  });

  it("a cancelled dialog writes nothing", async () => {
    shell = installFakeShell({ "plugin:dialog|save": () => null });
    expect(await saveChannelExport(channelExport(channel, "Food"))).toBe(false);
    expect(shell.calls.some((c) => c.cmd === "plugin:fs|write_file")).toBe(false);
  });
});
