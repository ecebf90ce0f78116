import { MonitorPlay } from "lucide-react";

/** The own-channel side before any channel is connected; the dashboard itself comes later. */
export function MyChannelsEmpty() {
  return (
    <section className="research-card my-channels-empty" data-testid="my-channels-empty">
      <MonitorPlay size={64} className="my-channels-empty__icon" aria-hidden="true" />
      <h2>My Channels</h2>
      <p className="qr-muted">Add your YouTube channel to track its performance.</p>
      <button type="button" className="btn btn--outline" disabled>
        Connect with Google for full analytics
      </button>
      <p className="qr-muted qr-small">OAuth gives access to revenue, watch time, traffic sources, and more</p>
    </section>
  );
}
