import { memo, startTransition, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { CartesianGrid, Line, LineChart, Tooltip, XAxis, YAxis } from "recharts";
import type { CategorySummary, ChannelRow } from "../data";
import { whenIdle } from "../shell/idle";
import { useTheme } from "../shell/theme/useTheme";
import { categoryColor } from "../shell/widgets/categoryColors";
import { formatCount } from "../shell/widgets/utils";
import type { ChartPoint } from "./researchStats";
import { categorySeriesKey, channelSeriesKey, DEFAULT_LINE } from "./researchStats";

export interface ChartLine {
  key: string;
  name: string;
  color: string;
}

function ChartTooltip({ active, payload, label }: { active?: boolean; payload?: { dataKey?: unknown; value?: unknown; color?: string; name?: unknown }[]; label?: unknown }) {
  if (!active || !payload?.length) return null;
  return (
    <div className="chart-tooltip">
      <div className="chart-tooltip__label">{String(label ?? "")}</div>
      {payload.map((p) => (
        <div key={String(p.dataKey)} className="chart-tooltip__row">
          <span className="qr-dot" style={{ background: p.color }} />
          <span className="chart-tooltip__name">{String(p.name ?? "")}</span>
          <span>{formatCount(Number(p.value ?? 0))}</span>
        </div>
      ))}
    </div>
  );
}

// A left chart's teardown lets the next page's first second pass (its first drawing, its later
// answers, the user's first input), then waits at most this long for an idle moment of the page.
const TEARDOWN_DELAY_MS = 1000;
const TEARDOWN_WAIT_MS = 2000;

/**
 * Renders `children` in a React root of its own inside this element. Each line of a chart registers
 * with the chart's store and leaves it again when unmounted, which for some hundred lines takes tens
 * of milliseconds: in a root of its own that teardown runs at an idle moment a second after the chart
 * is left, not in the commit that leaves it, nor while the next page is being drawn and first used.
 * With a `placeholder`, drawing the content is not part of the commit that shows or changes it either
 * (a chart's first drawing is most of the work of a page's first figures): the placeholder, then the
 * last drawing, stays up until the next drawing is done.
 */
export function OwnRoot({
  children,
  className,
  testId,
  placeholder,
}: {
  children: ReactNode;
  className: string;
  testId?: string;
  placeholder?: ReactNode;
}) {
  const host = useRef<HTMLDivElement>(null);
  const root = useRef<Root | null>(null);
  useLayoutEffect(() => {
    const own = createRoot(host.current!);
    root.current = own;
    if (placeholder !== undefined) own.render(placeholder);
    return () => {
      root.current = null;
      setTimeout(() => whenIdle(() => own.unmount(), TEARDOWN_WAIT_MS), TEARDOWN_DELAY_MS);
    };
  }, []);
  useLayoutEffect(() => {
    const own = root.current;
    if (!own) return;
    if (placeholder === undefined) own.render(children);
    else startTransition(() => own.render(children));
  });
  return <div ref={host} className={className} data-testid={testId} />;
}

export function LineChartView({ data, lines, height = 280 }: { data: ChartPoint[]; lines: ChartLine[]; height?: number }) {
  return (
    <OwnRoot className="perf-chart" testId="performance-chart" placeholder={<ChartPlaceholder />}>
      <LineChartBody data={data} lines={lines} height={height} />
    </OwnRoot>
  );
}

/**
 * Draws `chart` at the width of its box, and again when that width changes; `fallback` until the
 * width is known. A box taken out of the page keeps the chart as it was: the page holding it was left
 * and its root is torn down later (see `OwnRoot`), and a zero width would otherwise tear every line
 * down at once, in the next page's first tasks.
 */
function SteadyWidth({ height, chart, fallback }: { height: number; chart: (width: number) => ReactNode; fallback: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = box.current!;
    const measure = () => {
      if (el.clientWidth > 0) setWidth(el.clientWidth);
    };
    measure();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return (
    <div ref={box} style={{ width: "100%", height }}>
      {width > 0 ? chart(width) : fallback}
    </div>
  );
}

// The grid draws no vertical lines; without a generator of its own it would still work out where they
// go, measuring every label of the date axis again.
const NO_GRID_LINES = () => [];

// A day's label ("Mar 12") at the axis' font size, with the gap kept between two labels.
const DATE_LABEL_SPACE_PX = 80;
// the value axis and the chart's side margins
const PLOT_INSET_PX = 60;

/**
 * Every how-many-th date the axis labels, so that the labels keep their space. Counted from the
 * width, not measured label by label: the library would measure each date's label in the page, one
 * forced layout per label, which for a few months of days is most of a chart's drawing.
 */
export function dateInterval(points: number, width: number): number {
  const fit = Math.max(1, Math.floor((width - PLOT_INSET_PX) / DATE_LABEL_SPACE_PX));
  return Math.max(0, Math.ceil(points / fit) - 1);
}

// a chart has been drawn in this window: the charting code has run
let chartDrawn = false;

// Neither axis measures its labels in the page: the date axis labels every n-th day (see dateInterval),
// the value axis each of its few values, which the chart's height keeps far apart.
function LineChartBody({ data, lines, height }: { data: ChartPoint[]; lines: ChartLine[]; height: number }) {
  useTheme(); // colours read from style variables follow the theme
  useLayoutEffect(() => {
    chartDrawn = true;
  }, []);
  return (
    <SteadyWidth
      height={height}
      fallback={<ChartPlaceholder />}
      chart={(width) => (
        <LineChart width={width} height={height} data={data} margin={{ top: 8, right: 12, bottom: 0, left: 0 }}>
          <CartesianGrid stroke="var(--border)" vertical={false} verticalCoordinatesGenerator={NO_GRID_LINES} />
          <XAxis dataKey="label" tick={{ fill: "var(--text-muted)", fontSize: 11 }} stroke="var(--border)" interval={dateInterval(data.length, width)} />
          <YAxis tickFormatter={(v: number) => formatCount(v)} tick={{ fill: "var(--text-muted)", fontSize: 11 }} stroke="var(--border)" width={48} interval={0} />
          <Tooltip content={<ChartTooltip />} />
          {lines.map((line) => (
            <Line key={line.key} type="monotone" dataKey={line.key} name={line.name} stroke={line.color} strokeWidth={2} dot={false} isAnimationActive={false} />
          ))}
        </LineChart>
      )}
    />
  );
}

const WARM_UP_POINTS: ChartPoint[] = Array.from({ length: 28 }, (_, i) => ({ date: String(i), label: String(i), warm: (i * 37) % 100 }));
const WARM_UP_LINES: ChartLine[] = [{ key: "warm", name: "", color: DEFAULT_LINE }];

/**
 * Draws a chart once, out of sight, and drops it at the next idle moment. A window's first chart runs
 * the charting code for the first time, which takes longer than the drawing itself (about twice as
 * long as any later chart): done at an idle moment before a page's first figures, not with them.
 */
export function warmUpCharts(): void {
  if (chartDrawn) return;
  const host = document.createElement("div");
  host.setAttribute("aria-hidden", "true");
  host.style.cssText = "position:fixed;left:-10000px;top:0;width:640px;visibility:hidden;pointer-events:none";
  document.body.appendChild(host);
  const root = createRoot(host);
  flushSync(() => root.render(<LineChartBody data={WARM_UP_POINTS} lines={WARM_UP_LINES} height={280} />));
  whenIdle(() => {
    root.unmount();
    host.remove();
  }, TEARDOWN_WAIT_MS);
}

function EmptyChart({ title, detail }: { title: string; detail?: string }) {
  return (
    <div className="perf-chart perf-chart--empty">
      <p>{title}</p>
      {detail && <p className="qr-muted">{detail}</p>}
    </div>
  );
}

export function ChartPlaceholder() {
  return <div className="perf-chart skeleton skeleton--slide" aria-busy="true" />;
}

export function CategoryChart({
  categories,
  series,
  loading,
  hidden,
  onToggle,
}: {
  categories: CategorySummary[];
  series: ChartPoint[];
  loading: boolean;
  hidden: ReadonlySet<number>;
  onToggle: (id: number) => void;
}) {
  if (categories.length === 0) return <EmptyChart title="Create categories to see performance data" />;
  if (series.length === 0 && loading) return <ChartPlaceholder />;
  if (series.length === 0) return <EmptyChart title="No view data available" detail="View data will sync automatically" />;
  const lines: ChartLine[] = [];
  categories.forEach((c, i) => {
    if (!hidden.has(c.id)) lines.push({ key: categorySeriesKey(c.id), name: c.name, color: categoryColor(c.color, i) });
  });
  return (
    <>
      <LineChartView data={series} lines={lines} />
      <div className="chart-legend">
        {categories.map((c, i) => {
          const isHidden = hidden.has(c.id);
          return (
            <button
              key={c.id}
              type="button"
              className={isHidden ? "chart-legend__item chart-legend__item--hidden" : "chart-legend__item"}
              title={isHidden ? "Show" : "Hide"}
              onClick={() => onToggle(c.id)}
            >
              <span className="qr-dot" style={{ background: categoryColor(c.color, i) }} />
              {c.name}
            </button>
          );
        })}
      </div>
    </>
  );
}

/** Drawn again only when its channels, series or colours change, not with every view history answer. */
export const ChannelChart = memo(function ChannelChart({
  channels,
  series,
  colors,
  waiting,
  onOpen,
}: {
  channels: ChannelRow[];
  series: ChartPoint[];
  colors: Record<string, string>;
  waiting: boolean;
  onOpen: (id: string) => void;
}) {
  if (waiting) return <ChartPlaceholder />;
  if (channels.length === 0) return <EmptyChart title="No channels with view data" />;
  if (series.length === 0) return <EmptyChart title="No view data available" detail="View data will sync automatically" />;
  const lines = channels.map((c) => ({ key: channelSeriesKey(c.id), name: c.name, color: colors[c.id] ?? DEFAULT_LINE }));
  return (
    <>
      <LineChartView data={series} lines={lines} />
      <div className="chart-legend">
        {channels.map((c) => (
          <button key={c.id} type="button" className="chart-legend__item" title={`View ${c.name}`} onClick={() => onOpen(c.id)}>
            <span className="qr-dot" style={{ background: colors[c.id] ?? DEFAULT_LINE }} />
            {c.name}
          </button>
        ))}
      </div>
    </>
  );
});
