import { ChannelInput, type ChannelInputProps } from "./ChannelInput";
import { ConnectChoice } from "./ConnectChoice";
import { ErrorBanner } from "./ErrorBanner";
import { Modal } from "./Modal";

export function AddChannelDialog({
  error,
  input,
  onClose,
  onConnect,
}: {
  error: string | null;
  input: ChannelInputProps;
  onClose: () => void;
  onConnect: () => void;
}) {
  return (
    <Modal label="Add Channel" onClose={onClose} busy={input.adding} dismissible={input.value === ""}>
      <h2>Add Channel</h2>
      <ErrorBanner text={error} />
      <p className="qr-small">Search for a channel</p>
      <ChannelInput {...input} autoFocus />
      <ConnectChoice onConnect={onConnect} />
    </Modal>
  );
}
