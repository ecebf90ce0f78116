import type { ChannelRow } from "../data";
import { ChannelAvatar } from "../shell/widgets/ChannelAvatar";
import { formatCount } from "../shell/widgets/utils";
import { Dialog } from "./Dialog";

/** Chooses the channel whose style a new JSON profile describes. */
export function ChannelPickerModal({
  channels,
  onPick,
  onClose,
}: {
  channels: ChannelRow[];
  onPick: (channel: ChannelRow) => void;
  onClose: () => void;
}) {
  return (
    <Dialog title="Select Channel for Profile" onClose={onClose} className="qs-picker">
      <p className="qs-muted">Which channel would you like to base the style profile on?</p>
      {channels.length === 0 ? (
        <p className="qs-muted qs-empty-line">No channels in this category</p>
      ) : (
        <div className="qs-picker__list">
          {channels.map((channel) => (
            <button key={channel.id} className="qs-picker__row" onClick={() => onPick(channel)}>
              <ChannelAvatar src={channel.profile_picture} name={channel.name} channelId={channel.id} size="md" />
              <span className="qs-picker__name">{channel.name}</span>
              {!!channel.subscriber_count && (
                <span className="qs-muted qs-small">{formatCount(channel.subscriber_count, { upTo: "K", decimals: 0, from: 0 })} subscribers</span>
              )}
            </button>
          ))}
        </div>
      )}
      <p className="qs-muted qs-small">
        The profile is built from up to ten of the channel's most recently scraped scripts.
      </p>
    </Dialog>
  );
}
