import type { TrafficSourceStat } from "../../data";
import { Bars } from "./Bars";
import { Empty, Panel } from "./Panel";

/** How viewers reach the shown view's videos: the first six traffic sources. */
export function TrafficPanel({ traffic, error, loading }: { traffic: TrafficSourceStat[]; error?: string; loading: boolean }) {
  return (
    <Panel title="Traffic Sources" index={2} testId="mc-panel-traffic">
      {traffic.length === 0 ? (
        <Empty error={error} text="No traffic data available" loading={loading} />
      ) : (
        <Bars blue rows={traffic.slice(0, 6).map((t) => ({ key: t.source_type, name: t.display_name, percentage: t.percentage }))} />
      )}
    </Panel>
  );
}
