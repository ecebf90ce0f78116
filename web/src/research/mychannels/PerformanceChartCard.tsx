import { memo, useRef, type ReactNode } from "react";
import { Area, AreaChart, CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import type { TimeSeriesPoint } from "../../data";
import { formatCount } from "../../shell/widgets/utils";
import { ANALYTICS_RANGES, formatAxisDate, formatLongDate, rangeOf, type ChartRow, type RangeKey } from "./myChannelsMath";
import { useChartColours } from "./useChartColours";
import { ViewFailure } from "./ViewFailure";

export type Metric = "views" | "subscribers" | "revenue";
const CHART_HEIGHT = 260;
const METRIC_LABEL: Record<Metric, string> = { views: "Views", subscribers: "Subscribers", revenue: "Revenue" };

const axisValue = (metric: Metric) => (v: number) => (metric === "revenue" ? `$${formatCount(v)}` : formatCount(v));

function tooltipValue(metric: Metric, v: number): string {
  if (metric === "revenue") return `$${v.toFixed(2)}`;
  if (metric === "subscribers") return v >= 0 ? `+${formatCount(v)}` : formatCount(v);
  return formatCount(v);
}

/** What the chart area holds: the lines, a placeholder while the range's series loads, or why it could not. */
export type ChartState = { kind: "ready" } | { kind: "loading" } | { kind: "failed"; text: string };

export interface ChartLineSpec {
  id: string;
  name: string;
  color: string;
}

/** What a drawing of the chart shows; one drawing always gives the same element. */
interface Drawing {
  key: string;
  range: RangeKey;
  metric: Metric;
  drawIn: boolean;
  colours: ReturnType<typeof useChartColours>;
  all?: { rows: ChartRow[]; lines: ChartLineSpec[] };
  single?: { series: TimeSeriesPoint[]; color: string };
}

function chartOf(shown: Drawing, measured: { current: { width: number; height: number } }) {
  const interval = ANALYTICS_RANGES.find((r) => r.key === shown.range)?.tickInterval ?? 0;
  const suffix = shown.metric === "views" ? "views" : shown.metric === "subscribers" ? "subs" : "revenue";
  const singleKey = shown.metric === "views" ? "views" : shown.metric === "subscribers" ? "net_subscribers" : "revenue";
  const common = (
    <>
      <CartesianGrid strokeDasharray="3 3" stroke={shown.colours.grid} />
      <XAxis dataKey="date" tickFormatter={formatAxisDate} interval={interval} tick={{ fontSize: 11, fill: "#666" }} />
      <YAxis width={60} tickFormatter={axisValue(shown.metric)} tick={{ fontSize: 11, fill: "#666" }} />
      <Tooltip
        labelFormatter={(label) => formatLongDate(String(label))}
        formatter={(value) => tooltipValue(shown.metric, Number(value))}
        contentStyle={{ background: shown.colours.tooltipBg, border: `1px solid ${shown.colours.tooltipBorder}`, borderRadius: 8 }}
      />
    </>
  );
  return (
    <ResponsiveContainer
      width="100%"
      height={CHART_HEIGHT}
      initialDimension={measured.current}
      onResize={(width, height) => (measured.current = { width, height })}
    >
      {shown.all ? (
        <LineChart data={shown.all.rows} margin={{ top: 8, right: 12, bottom: 0, left: 0 }}>
          {common}
          {shown.all.lines.map((l) => (
            <Line
              key={l.id}
              type="monotone"
              dataKey={`${l.id}_${suffix}`}
              name={l.name}
              stroke={l.color}
              strokeWidth={2}
              dot={false}
              isAnimationActive={shown.drawIn}
              animationDuration={300}
            />
          ))}
        </LineChart>
      ) : (
        <AreaChart data={shown.single?.series ?? []} margin={{ top: 8, right: 12, bottom: 0, left: 0 }}>
          <defs>
            <linearGradient id="mc-area-fill" x1="0" y1="0" x2="0" y2="1">
              <stop offset="0%" stopColor={shown.single?.color} stopOpacity={0.3} />
              <stop offset="100%" stopColor={shown.single?.color} stopOpacity={0} />
            </linearGradient>
          </defs>
          {common}
          <Area
            type="monotone"
            dataKey={singleKey}
            name={METRIC_LABEL[shown.metric]}
            stroke={shown.single?.color}
            strokeWidth={2}
            fill="url(#mc-area-fill)"
            isAnimationActive={shown.drawIn}
            animationDuration={300}
          />
        </AreaChart>
      )}
    </ResponsiveContainer>
  );
}

// drawn again only when its own inputs change, not on every change of the page
export const PerformanceChartCard = memo(function PerformanceChartCard({
  metric,
  metrics,
  onMetric,
  range,
  animation,
  state = { kind: "ready" },
  cached = false,
  onRetry,
  all,
  single,
}: {
  metric: Metric;
  metrics: Metric[];
  onMetric: (m: Metric) => void;
  range: RangeKey;
  animation: number;
  state?: ChartState;
  /** the drawn series were read back from the cache */
  cached?: boolean;
  onRetry?: () => void;
  all?: { rows: ChartRow[]; lines: ChartLineSpec[] };
  single?: { series: TimeSeriesPoint[]; color: string };
}) {
  const colours = useChartColours();
  // the width the chart last measured: a chart drawn again (another range, another metric) starts at
  // it and draws in its first pass instead of waiting for a measurement
  const measured = useRef({ width: -1, height: CHART_HEIGHT });
  // Series read back from the cache are drawn at once, in their final look; the lines draw in for
  // answers from Google and when a metric or view switch (`animation`) draws them again. Decided
  // once per drawing of the body, so a later change of the figures never cuts a draw-in short. A
  // draw-in starts a chart of its own (`mount`); a drawing at once reuses the chart kept from before.
  const body = useRef({ key: "", drawIn: true, animation, mount: 0 });
  const bodyKey = `${animation}:${state.kind}`;
  if (body.current.key !== bodyKey) {
    const drawIn = !cached || body.current.animation !== animation;
    body.current = { key: bodyKey, drawIn, animation, mount: body.current.mount + (state.kind === "ready" && drawIn ? 1 : 0) };
  }
  const drawIn = body.current.drawIn;
  const chartKey = `${animation}:${body.current.mount}`;
  // While another range loads, the chart last drawn stays mounted out of sight under the placeholder,
  // as it was: the next series read back from the cache then updates it instead of building a chart
  // anew, which costs a chart of five year-long lines several times more.
  // the same drawing keeps its element, which React leaves as it is (the kept chart costs nothing)
  const drawn = useRef<{ of: Drawing; element: ReactNode } | null>(null);
  if (state.kind === "ready") {
    const next: Drawing = { key: chartKey, range, metric, drawIn, colours, all, single };
    const last = drawn.current?.of;
    const same = last !== undefined && (Object.keys(next) as (keyof Drawing)[]).every((k) => last[k] === next[k]);
    if (!same) drawn.current = { of: next, element: chartOf(next, measured) };
  } else if (state.kind !== "loading" || drawn.current?.of.key !== chartKey) drawn.current = null;
  const kept = state.kind === "loading" && drawn.current !== null;
  return (
    <section className="mc-chart research-card" data-testid="mc-chart" data-shows={`${range}:${metric}:${state.kind}`}>
      <div className="mc-chart__head">
        <h3>Performance Over Time</h3>
        <div className="qr-segmented" role="group" aria-label="Chart metric">
          {metrics.map((m) => (
            <button key={m} type="button" aria-pressed={metric === m} className={metric === m ? "active" : ""} onClick={() => onMetric(m)}>
              {METRIC_LABEL[m]}
            </button>
          ))}
        </div>
      </div>
      {state.kind === "failed" && (
        <div className="mc-chart__body" style={{ height: 260 }}>
          <ViewFailure compact title={`The series for ${rangeOf(range).label} could not be loaded`} text={state.text} onRetry={() => onRetry?.()} />
        </div>
      )}
      {state.kind !== "failed" && (
        <div className="mc-chart__stage">
          {state.kind === "loading" && (
            <div className={`skeleton mc-chart__body${kept ? " mc-chart__cover" : ""}`} style={{ height: 260 }} data-testid="mc-chart-loading" />
          )}
          {(state.kind === "ready" || kept) && (
            <div className={`mc-chart__body${kept ? " mc-chart__body--kept" : ""}`} key={chartKey} aria-hidden={kept || undefined}>
              {drawn.current?.element}
            </div>
          )}
        </div>
      )}
    </section>
  );
});
