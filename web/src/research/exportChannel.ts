import { getExportsPath, type ChannelRow } from "../data";
import { dialog, fs, youtubeWebBase } from "../platform";

export interface ChannelExport {
  id: string;
  name: string;
  url: string;
  profile_picture: string | null;
  subscriber_count: number | null;
  total_views: number | null;
  video_count: number | null;
  category: string | null;
}

export function channelExport(channel: ChannelRow, categoryName: string | null): ChannelExport {
  return {
    id: channel.id,
    name: channel.name,
    url: `${youtubeWebBase()}/channel/${encodeURIComponent(channel.id)}`,
    profile_picture: channel.profile_picture,
    subscriber_count: channel.subscriber_count,
    total_views: channel.total_views,
    video_count: channel.video_count,
    category: categoryName,
  };
}

export const exportFileName = (name: string) => `${name.replace(/[^A-Za-z0-9]/g, "_")}.json`;

/** The export folder (the one place outside the data folders the page may write), or null. */
async function exportsFolder(): Promise<string | null> {
  try {
    const folder = await getExportsPath();
    return typeof folder === "string" && folder ? folder.replace(/\/+$/, "") : null;
  } catch {
    return null;
  }
}

/**
 * Saves the channel record through the shell's save dialog, which opens in the export folder;
 * resolves false when the user cancels, so the caller reports nothing.
 */
export async function saveChannelExport(record: ChannelExport): Promise<boolean> {
  const folder = await exportsFolder();
  const name = exportFileName(record.name);
  const path = await dialog.save({
    defaultPath: folder ? `${folder}/${name}` : name,
    filters: [{ name: "JSON", extensions: ["json"] }],
  });
  if (!path) return false;
  await fs.writeFile(path, new TextEncoder().encode(JSON.stringify(record, null, 2)));
  return true;
}
