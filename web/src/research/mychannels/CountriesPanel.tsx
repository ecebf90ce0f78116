import type { CountryStat } from "../../data";
import { Bars } from "./Bars";
import { Empty, Panel } from "./Panel";

/** Where the shown view's audience watches from: the first six countries. */
export function CountriesPanel({ countries, error, loading }: { countries: CountryStat[]; error?: string; loading: boolean }) {
  return (
    <Panel title="Audience Countries" index={1} testId="mc-panel-countries">
      {countries.length === 0 ? (
        <Empty error={error} text="No country data available" loading={loading} />
      ) : (
        <Bars rows={countries.slice(0, 6).map((c) => ({ key: c.country_code, name: c.country_name, percentage: c.percentage }))} />
      )}
    </Panel>
  );
}
