import { BarChart3 } from "lucide-react";

/** In the place of a view's figures when its channels have none for the range: not zeros, which read as figures. */
export function NoData({ name, rangeLabel }: { name: string | undefined; rangeLabel: string }) {
  return (
    <div className="mc-no-data" role="status" data-testid="mc-no-data">
      <BarChart3 size={28} className="qr-muted" aria-hidden="true" />
      <h3>{name ? `No data for ${name}` : "No data for your channels"}</h3>
      <p className="qr-muted qr-small">
        There are no statistics for the last {rangeLabel}. Channels added by search are measured from daily snapshots of their public counts.
      </p>
    </div>
  );
}
