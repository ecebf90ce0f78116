import type { ChannelInputProps } from "./ChannelInput";
import { ChannelInput } from "./ChannelInput";
import { ConnectChoice } from "./ConnectChoice";
import { ErrorBanner } from "./ErrorBanner";
import { YouTubeMark } from "./YouTubeMark";

export function EmptyState({ error, input, onConnect }: { error: string | null; input: ChannelInputProps; onConnect: () => void }) {
  return (
    <section className="research-card my-channels-empty" data-testid="my-channels-empty">
      <YouTubeMark size={72} className="my-channels-empty__icon" />
      <h2>My Channels</h2>
      <p className="qr-muted">Add your YouTube channel to track its performance.</p>
      <ErrorBanner text={error} />
      <ChannelInput {...input} />
      <ConnectChoice onConnect={onConnect} />
    </section>
  );
}
