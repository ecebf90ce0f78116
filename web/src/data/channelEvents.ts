import type { ChannelInput } from "./rows";

export const CHANNEL_DATA_CHANGED = "channelDataChanged";

export type ChannelDataChangedDetail =
  | { action: "save"; channel: ChannelInput }
  | { action: "addToCategory"; categoryId: number };

/** Tells the Research page that the competitor catalogue changed. */
export function dispatchChannelDataChanged(detail?: ChannelDataChangedDetail): void {
  console.log("[useChannels] Dispatching channelDataChanged event", detail);
  window.dispatchEvent(new CustomEvent(CHANNEL_DATA_CHANGED, { detail }));
}
