import type { CategorySummary, ChannelInput, ChannelRow, YtdlpChannelInfo } from "../data";
import { errorText } from "../platform";
import type { ToastType } from "../shell/toast/ToastProvider";
import { CATEGORY_COLORS } from "../shell/widgets/categoryColors";
import { shortened } from "./lookupNotice";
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
/** The native lookup's error when yt-dlp answered that the channel does not exist; also the toast. */
export const CHANNEL_NOT_FOUND = "Channel not found";

/** What an addition ends with: its toast, and whether a channel was saved (the page then reloads). */
export interface AddChannelOutcome {
  text: string;
  type: ToastType;
  saved: boolean;
}

const MAX_REASON_CHARS = 120;

/**
 * Why yt-dlp gave no details, in a few words: its own error line without the extractor, the address
 * it names and the exception behind it ("Unable to download webpage: ..."), else the error as the
 * command gave it.
 */
function whyNoDetails(err: unknown): string {
  const text = errorText(err, "yt-dlp failed");
  const said = /ERROR: (?:\[[^\]]*\] )?(?:[^\s:]+: )?(.+)/.exec(text);
  const why = said ? said[1].replace(/ \(caused by .*$/, "") : text;
  return shortened(why.trim(), MAX_REASON_CHARS);
}

/**
 * Adds a competitor channel from the Add Channel dialog. Failures are thrown with the text the dialog
 * shows. A channel is never saved without a category: the next load's orphan clean-up would delete it
 * right after reporting it as added. A channel yt-dlp says does not exist is not saved at all; one it
 * could not look up (not installed, no network) is saved with what the input gives, and the toast
 * says that its details are missing.
 */
export async function addChannel(
  deps: AddChannelDeps,
  input: string,
  categoryId: number | null,
  newCategoryName: string | null,
  categories: CategorySummary[],
): Promise<AddChannelOutcome> {
  const typed = input.trim();
  const parsed = parseChannelInput(typed);
  if (!parsed || !parsed.value.trim()) throw new Error(INVALID_CHANNEL_INPUT);
  if (categoryId === null && !newCategoryName) throw new Error(CATEGORY_REQUIRED);
  const handle = handleToStore(parsed);

  let info: YtdlpChannelInfo | null = null;
  let lookupError: unknown = null;
  try {
    // an address typed without its scheme would reach yt-dlp as a handle ("youtube.com/@x")
    info = await deps.getChannelInfoYtdlp(channelLookupText(typed, parsed));
  } catch (err) {
    if (errorText(err, "") === CHANNEL_NOT_FOUND) return { text: CHANNEL_NOT_FOUND, type: "error", saved: false };
    console.warn("yt-dlp failed, using placeholder:", err);
    lookupError = err;
  }

  let channelId: string;
  let channelName: string;
  // the toast of an addition without yt-dlp's details
  let partly = "";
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
    const why = whyNoDetails(lookupError);
    partly = stored ? `Added ${channelName}; its details could not be updated: ${why}` : `Added ${channelName} without its details: ${why}`;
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
  return partly ? { text: partly, type: "warning", saved: true } : { text: `Added ${channelName}!`, type: "success", saved: true };
}
