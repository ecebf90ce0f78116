import type { CategorySummary, ChannelInput, ChannelRow, YtdlpChannelInfo } from "../data";
import { CATEGORY_COLORS } from "../shell/widgets/categoryColors";
import { channelLookupText, handleToStore, parseChannelInput, placeholderChannel } from "./parseChannelInput";

export interface AddChannelDeps {
  getChannelInfoYtdlp(input: string): Promise<YtdlpChannelInfo>;
  /** A stored channel under this id or handle, live or not; null when there is none. */
  findStoredChannel(id: string, handle: string | null): Promise<ChannelRow | null>;
  saveChannel(channel: ChannelInput): Promise<void>;
  createCategory(input: { name: string; color: string }): Promise<CategorySummary>;
  addChannelToCategory(channelId: string, categoryId: number): Promise<void>;
}

export const INVALID_CHANNEL_INPUT = "Invalid YouTube channel input";
export const CATEGORY_REQUIRED = "Please select a category or create a new one";

/**
 * Adds a competitor channel from the Add Channel dialog and returns its name. Failures are thrown
 * with the text the dialog shows. A channel is never saved without a category: the next load's
 * orphan clean-up would delete it right after reporting it as added.
 */
export async function addChannel(
  deps: AddChannelDeps,
  input: string,
  categoryId: number | null,
  newCategoryName: string | null,
  categories: CategorySummary[],
): Promise<string> {
  const typed = input.trim();
  const parsed = parseChannelInput(typed);
  if (!parsed || !parsed.value.trim()) throw new Error(INVALID_CHANNEL_INPUT);
  if (categoryId === null && !newCategoryName) throw new Error(CATEGORY_REQUIRED);
  const handle = handleToStore(parsed);

  let info: YtdlpChannelInfo | null = null;
  try {
    // an address typed without its scheme would reach yt-dlp as a handle ("youtube.com/@x")
    info = await deps.getChannelInfoYtdlp(channelLookupText(typed, parsed));
  } catch (err) {
    console.warn("yt-dlp failed, using placeholder:", err);
  }

  let channelId: string;
  let channelName: string;
  if (info) {
    channelId = info.id;
    channelName = info.name;
    await deps.saveChannel({
      id: info.id,
      name: info.name,
      profile_picture: info.thumbnail ?? null,
      subscriber_count: info.subscriber_count ?? null,
      total_views: null,
      video_count: null,
      custom_url: handle,
    });
  } else {
    const placeholder = placeholderChannel(parsed);
    // A channel already stored keeps its name, picture and counts; it is only filed anew.
    const stored = await deps.findStoredChannel(placeholder.id, handle);
    channelId = stored?.id ?? placeholder.id;
    channelName = stored?.name ?? placeholder.name;
    if (!stored) {
      await deps.saveChannel({
        id: placeholder.id,
        name: placeholder.name,
        profile_picture: null,
        subscriber_count: null,
        total_views: null,
        video_count: null,
        custom_url: handle,
      });
    }
  }

  let target = categoryId;
  if (newCategoryName) {
    const created = await deps.createCategory({
      name: newCategoryName,
      color: CATEGORY_COLORS[categories.length % CATEGORY_COLORS.length],
    });
    target = created.id;
  }
  if (target !== null) await deps.addChannelToCategory(channelId, target);
  return channelName;
}
