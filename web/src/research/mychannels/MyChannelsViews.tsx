import { motion } from "framer-motion";
import { AlertTriangle, ChevronRight, Loader2, Plus, RefreshCw, X } from "lucide-react";
import { memo, useEffect, useMemo, useRef, type MouseEvent, type ReactNode } from "react";
import { Area, AreaChart, CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import type {
  ChannelAnalytics,
  ChannelSearchResult,
  ConnectedChannel,
  CountryStat,
  TimeSeriesPoint,
  TopVideo,
  TrafficSourceStat,
  VideoDetailedStats,
} from "../../data";
import { ChannelAvatar } from "../../shell/widgets/ChannelAvatar";
import { DialogFrame } from "../../shell/widgets/DialogFrame";
import { useTheme } from "../../shell/theme/useTheme";
import { CountUp } from "../../shell/widgets/CountUp";
import { formatCount } from "../../shell/widgets/utils";
import { announceContextMenu, useCloseOnOtherMenu } from "../../shell/widgets/contextMenuBus";
import {
  ANALYTICS_RANGES,
  formatAxisDate,
  formatDuration,
  formatLongDate,
  gridColour,
  growthText,
  PICKER_COLORS,
  rangeOf,
  type ChannelVideo,
  type ChartRow,
  type PanelErrors,
  type RangeKey,
} from "./myChannelsMath";

/** What the My Channels dashboard draws: empty state, channel bar, cards, chart, panels and dialogs. */

export function YouTubeMark({ size = 32, className }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={(size * 20) / 28} viewBox="0 0 28 20" className={className} aria-hidden="true">
      <rect width="28" height="20" rx="5" fill="#FF0000" />
      <path d="M11 5.5v9l8-4.5z" fill="#fff" />
    </svg>
  );
}

const SEARCH_NOTE = "Adding via search shows limited data (no revenue or detailed analytics)";
const OAUTH_NOTE = "OAuth gives access to revenue, watch time, traffic sources, and more";

export function ErrorBanner({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div className="mc-banner" role="alert">
      <AlertTriangle size={16} /> {text}
    </div>
  );
}

export interface ChannelInputProps {
  value: string;
  searching: boolean;
  adding: boolean;
  results: ChannelSearchResult[];
  addedIds?: Set<string>;
  autoFocus?: boolean;
  onChange: (text: string) => void;
  onSubmit: () => void;
  onPick: (result: ChannelSearchResult) => void;
}

export function ChannelInput(p: ChannelInputProps) {
  return (
    <div className="mc-input">
      <div className="mc-input__field">
        <input
          type="text"
          placeholder="Channel name, @handle, or URL"
          value={p.value}
          autoFocus={p.autoFocus}
          aria-label="Channel name, @handle, or URL"
          onChange={(e) => p.onChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && p.value.trim() && p.results.length === 0) p.onSubmit();
          }}
        />
        {(p.searching || p.adding) && <Loader2 className="spin mc-input__spinner" size={16} />}
      </div>
      {p.results.length > 0 && (
        <ul className="mc-input__results" role="listbox">
          {p.results.map((r) => {
            const added = p.addedIds?.has(r.id) ?? false;
            return (
              <li key={r.id}>
                <button type="button" disabled={p.adding || added} onClick={() => p.onPick(r)}>
                  <ChannelAvatar src={r.thumbnail} name={r.title} size="sm" />
                  <span className="mc-input__title">{r.title}</span>
                  <span className="qr-muted qr-small">
                    {r.subscriber_count ? `${r.subscriber_count.toLocaleString("en-US")} subscribers` : "Subscribers hidden"}
                  </span>
                  {added ? <span className="qr-small">Added</span> : <Plus size={16} />}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

function ConnectChoice({ onConnect }: { onConnect: () => void }) {
  return (
    <>
      <p className="qr-muted qr-small">{SEARCH_NOTE}</p>
      <div className="mc-or">
        <span>or</span>
      </div>
      <button type="button" className="btn btn--outline btn--block" onClick={onConnect}>
        Connect with Google for full analytics
      </button>
      <p className="qr-muted qr-small">{OAUTH_NOTE}</p>
    </>
  );
}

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

/** A centred panel over a dimmed backdrop; × closes it, and so do Escape and a click on the backdrop unless `busy`. */
export function Modal({
  label,
  onClose,
  blur,
  busy,
  children,
}: {
  label: string;
  onClose: () => void;
  blur?: boolean;
  busy?: boolean;
  children: ReactNode;
}) {
  return (
    <DialogFrame label={label} onClose={onClose} busy={busy} backdropClassName={`mc-backdrop${blur ? " mc-backdrop--blur" : ""}`} className="mc-dialog">
        <button type="button" className="mc-close" aria-label="Close" onClick={onClose}>
          <X size={18} />
        </button>
        {children}
    </DialogFrame>
  );
}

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
    <Modal label="Add Channel" onClose={onClose} busy={input.adding}>
      <h2>Add Channel</h2>
      <ErrorBanner text={error} />
      <p className="qr-small">Search for a channel</p>
      <ChannelInput {...input} autoFocus />
      <ConnectChoice onConnect={onConnect} />
    </Modal>
  );
}

export function ChannelBar({
  channels,
  colorOf,
  selected,
  loading,
  refreshing,
  range,
  onSelect,
  onRemove,
  onColorMenu,
  onAdd,
  onRange,
  onRefresh,
}: {
  channels: ConnectedChannel[];
  colorOf: (id: string) => string;
  selected: string | null;
  loading: Set<string>;
  refreshing: boolean;
  range: RangeKey;
  onSelect: (view: string | null) => void;
  onRemove: (id: string) => void;
  onColorMenu: (e: MouseEvent, id: string) => void;
  onAdd: () => void;
  onRange: (range: RangeKey) => void;
  onRefresh: () => void;
}) {
  return (
    <div className="mc-bar">
      <div className="mc-bar__chips">
        {channels.length >= 2 && (
          <button type="button" className={`mc-chip${selected === null ? " mc-chip--active" : ""}`} onClick={() => onSelect(null)}>
            <span className="mc-chip__text">
              <strong>All Channels</strong>
              <span className="qr-muted qr-small">{channels.length} connected</span>
            </span>
          </button>
        )}
        {channels.map((c) => {
          const color = colorOf(c.id);
          const active = selected === c.id;
          return (
            <div
              key={c.id}
              role="button"
              tabIndex={0}
              data-testid={`mc-chip-${c.id}`}
              aria-label={c.name}
              className={`mc-chip${active ? " mc-chip--active" : ""}`}
              style={active ? { borderColor: `${color}80` } : undefined}
              onClick={() => onSelect(c.id)}
              onKeyDown={(e) => e.key === "Enter" && onSelect(c.id)}
              onContextMenu={(e) => onColorMenu(e, c.id)}
            >
              <span className="mc-chip__bar" style={{ background: color }} />
              <ChannelAvatar src={c.profile_picture} name={c.name} size="sm" />
              <span className="mc-chip__text">
                <strong>{c.name}</strong>
                <span className="qr-muted qr-small">{formatCount(c.subscriber_count ?? 0)} subs</span>
              </span>
              {loading.has(c.id) && <Loader2 className="spin" size={14} aria-label="Loading channel" />}
              <button
                type="button"
                className="mc-chip__remove"
                title="Remove channel"
                aria-label={`Remove ${c.name}`}
                onClick={(e) => {
                  e.stopPropagation();
                  onRemove(c.id);
                }}
              >
                <X size={12} />
              </button>
            </div>
          );
        })}
        <button type="button" className="mc-chip mc-chip--add" onClick={onAdd}>
          <Plus size={16} /> Add
        </button>
      </div>
      <div className="mc-bar__right">
        {loading.size > 0 && <span className="mc-pulse qr-small">Loading...</span>}
        <div className="qr-segmented" role="group" aria-label="Date range">
          {ANALYTICS_RANGES.map((r) => (
            <button key={r.key} type="button" aria-pressed={range === r.key} className={range === r.key ? "active" : ""} onClick={() => onRange(r.key)}>
              {r.label}
            </button>
          ))}
        </div>
        <button
          type="button"
          className="btn btn--ghost"
          aria-label="Refresh analytics"
          title="Refresh"
          disabled={refreshing || loading.size > 0}
          onClick={onRefresh}
        >
          <RefreshCw size={16} className={refreshing ? "spin" : undefined} />
        </button>
      </div>
    </div>
  );
}

function Growth({ value }: { value: number | null }) {
  if (value === null) return <>&nbsp;</>;
  const g = growthText(value);
  return <span className={g.up ? "mc-green" : "mc-red"}>{g.text}</span>;
}

function StatCard({ label, title, index, children, sub }: { label: string; title?: string; index: number; children: ReactNode; sub: ReactNode }) {
  return (
    <motion.div
      className="mc-card"
      title={title}
      data-testid={`mc-card-${label}`}
      initial={{ opacity: 0, y: 12 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.3, delay: index * 0.06 }}
    >
      <span className="mc-card__label">{label}</span>
      <span className="mc-card__value">{children}</span>
      <span className="mc-card__sub qr-small">{sub}</span>
    </motion.div>
  );
}

export interface Growths {
  views: number | null;
  subs: number | null;
  revenue: number | null;
}

// The three blocks below are drawn again only when their own inputs change, not on every change of the page.
export const StatCards = memo(function StatCards({ a, growths, animation }: { a: ChannelAnalytics; growths: Growths; animation: number }) {
  const net = a.subscribers_gained - a.subscribers_lost;
  const revenue = a.estimated_revenue ?? 0;
  const cards: ReactNode[] = [];
  let i = 0;
  cards.push(
    <StatCard key="views" label="Views" index={i++} sub={<Growth value={growths.views} />}>
      <CountUp value={a.views} formatFn={formatCount} />
    </StatCard>,
    <StatCard key="engaged" label="Engaged" index={i++} sub={a.views > 0 ? `${(((a.engaged_views ?? 0) * 100) / a.views).toFixed(1)}% of views` : <>&nbsp;</>}>
      <CountUp value={a.engaged_views ?? 0} formatFn={formatCount} />
    </StatCard>,
    <StatCard key="watch" label="Avg Watch" index={i++} sub={<>&nbsp;</>}>
      {formatDuration(a.average_view_duration)}
      {a.average_view_percentage > 0 && ` · ${a.average_view_percentage.toFixed(0)}%`}
    </StatCard>,
  );
  if ((a.shorts_feed_impressions ?? 0) > 0) {
    cards.push(
      <StatCard key="impressions" label="Impressions" title="Shorts feed impressions" index={i++} sub="Shorts feed">
        <CountUp value={a.shorts_feed_impressions} formatFn={formatCount} />
      </StatCard>,
    );
  }
  cards.push(
    <StatCard key="subs" label="Net Subs" index={i++} sub={<Growth value={growths.subs} />}>
      <CountUp value={Math.abs(net)} formatFn={(n) => (net >= 0 ? `+${formatCount(n)}` : formatCount(n))} className={net >= 0 ? "mc-green" : "mc-red"} />
    </StatCard>,
    <StatCard key="revenue" label="Revenue" index={i++} sub={revenue > 0 && growths.revenue !== null ? <Growth value={growths.revenue} /> : <>&nbsp;</>}>
      {revenue > 0 ? <CountUp value={revenue} formatFn={(n) => `$${formatCount(n, { upTo: "M", decimals: 2, small: (v) => v.toFixed(2) })}`} className="mc-green" /> : "N/A"}
    </StatCard>,
  );
  return (
    <div className="mc-cards" key={animation} data-testid="mc-stat-cards">
      {cards}
    </div>
  );
});

export type Metric = "views" | "subscribers" | "revenue";
const CHART_HEIGHT = 260;
const METRIC_LABEL: Record<Metric, string> = { views: "Views", subscribers: "Subscribers", revenue: "Revenue" };

function useChartColours() {
  const theme = useTheme();
  // read again for each theme
  return useMemo(() => {
    const style = getComputedStyle(document.documentElement);
    const border = style.getPropertyValue("--border").trim();
    const card = style.getPropertyValue("--bg-card").trim();
    return {
      grid: gridColour(border),
      tooltipBg: card || "#1a1a1a",
      tooltipBorder: border || "rgba(128, 128, 128, 0.3)",
    };
  }, [theme]);
}

const axisValue = (metric: Metric) => (v: number) => (metric === "revenue" ? `$${formatCount(v)}` : formatCount(v));

function tooltipValue(metric: Metric, v: number): string {
  if (metric === "revenue") return `$${v.toFixed(2)}`;
  if (metric === "subscribers") return v >= 0 ? `+${formatCount(v)}` : formatCount(v);
  return formatCount(v);
}

/** What the chart area holds: the lines, a placeholder while the range's series loads, or why it could not. */
export type ChartState = { kind: "ready" } | { kind: "loading" } | { kind: "failed"; text: string };

/** A failure in the place of what could not be loaded, with a way to ask again. */
export function ViewFailure({ title, text, onRetry, compact }: { title: string; text: string; onRetry: () => void; compact?: boolean }) {
  return (
    <div className={`mc-failure${compact ? " mc-failure--compact" : ""}`} role="alert" data-testid="mc-failure">
      <AlertTriangle size={compact ? 22 : 28} className="mc-red" />
      <h3>{title}</h3>
      <p className="qr-muted qr-small">{text}</p>
      <button type="button" className="btn btn--outline" onClick={onRetry}>
        Retry
      </button>
    </div>
  );
}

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

function Panel({ title, index, children, testId }: { title: string; index: number; children: ReactNode; testId: string }) {
  return (
    <motion.section
      className="research-card mc-panel"
      data-testid={testId}
      initial={{ opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.3, delay: index * 0.08 }}
    >
      <h3>{title}</h3>
      {children}
    </motion.section>
  );
}

/** A panel without rows: its error, its loading rows while a load that may fill it runs, else its empty text. */
function Empty({ error, text, loading }: { error?: string; text: string; loading: boolean }) {
  if (error) return <p className="mc-red qr-small">{error}</p>;
  if (loading)
    return (
      <div aria-busy="true">
        {Array.from({ length: 5 }, (_, r) => (
          <div key={r} className="skeleton skeleton--slide mc-skel-row" />
        ))}
      </div>
    );
  return <p className="qr-muted qr-small">{text}</p>;
}

function Bars({ rows, blue }: { rows: { key: string; name: string; percentage: number }[]; blue?: boolean }) {
  return (
    <ul className="mc-bars">
      {rows.map((r, i) => (
        <li key={r.key}>
          <div className="mc-bars__line">
            <span>{r.name}</span>
            <span className="qr-muted">{r.percentage.toFixed(1)}%</span>
          </div>
          <div className="mc-bars__track">
            <motion.div
              className={`mc-bars__fill${blue ? " mc-bars__fill--blue" : ""}`}
              initial={{ width: 0 }}
              animate={{ width: `${Math.min(100, r.percentage)}%` }}
              transition={{ duration: 0.4, delay: i * 0.04 }}
            />
          </div>
        </li>
      ))}
    </ul>
  );
}

export const Panels = memo(function Panels({
  topVideos,
  countries,
  traffic,
  errors,
  loading = false,
  onVideo,
}: {
  topVideos: ChannelVideo[];
  countries: CountryStat[];
  traffic: TrafficSourceStat[];
  errors: PanelErrors;
  /** a load that may fill the panels is running: empty panels show loading rows */
  loading?: boolean;
  onVideo: (v: ChannelVideo) => void;
}) {
  return (
    <div className="mc-panels">
      <Panel title="Top Videos" index={0} testId="mc-panel-top-videos">
        {topVideos.length === 0 ? (
          <Empty error={errors.topVideos} text="No video data available" loading={loading} />
        ) : (
          <ul className="mc-videos">
            {topVideos.slice(0, 5).map(({ channelId, video: v }, i) => (
              <li key={`${channelId}:${v.video_id}`}>
                <button type="button" onClick={() => onVideo({ channelId, video: v })}>
                  <span className="mc-rank">{i + 1}</span>
                  {v.thumbnail && <img src={v.thumbnail} alt="" className="mc-videos__thumb" />}
                  <span className="mc-videos__text">
                    <span className="mc-videos__title">{v.title}</span>
                    <span className="qr-muted qr-small">
                      {formatCount(v.views)} views · {formatDuration(v.average_view_duration)}
                    </span>
                  </span>
                  <ChevronRight size={16} />
                </button>
              </li>
            ))}
          </ul>
        )}
      </Panel>
      <Panel title="Audience Countries" index={1} testId="mc-panel-countries">
        {countries.length === 0 ? (
          <Empty error={errors.countries} text="No country data available" loading={loading} />
        ) : (
          <Bars rows={countries.slice(0, 6).map((c) => ({ key: c.country_code, name: c.country_name, percentage: c.percentage }))} />
        )}
      </Panel>
      <Panel title="Traffic Sources" index={2} testId="mc-panel-traffic">
        {traffic.length === 0 ? (
          <Empty error={errors.traffic} text="No traffic data available" loading={loading} />
        ) : (
          <Bars blue rows={traffic.slice(0, 6).map((t) => ({ key: t.source_type, name: t.display_name, percentage: t.percentage }))} />
        )}
      </Panel>
    </div>
  );
});

export function Placeholders() {
  return (
    <div className="mc-placeholders" aria-busy="true" data-testid="mc-placeholders">
      <div className="mc-cards">
        {Array.from({ length: 6 }, (_, i) => (
          <div key={i} className="mc-card skeleton" />
        ))}
      </div>
      <div className="research-card">
        <div className="mc-chart__head">
          <div className="skeleton skeleton--slide mc-skel-title" />
          <div className="mc-skel-tabs">
            {Array.from({ length: 3 }, (_, i) => (
              <div key={i} className="skeleton skeleton--slide mc-skel-tab" />
            ))}
          </div>
        </div>
        <div className="skeleton skeleton--slide" style={{ height: 260 }} />
      </div>
      <div className="mc-panels">
        {Array.from({ length: 4 }, (_, p) => (
          <div key={p} className="research-card">
            {Array.from({ length: 5 }, (_, r) => (
              <div key={r} className="skeleton skeleton--slide mc-skel-row" />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}

const PICKER_MENU = "color-picker-menu";

export function ColorPicker({ x, y, onPick, onClose }: { x: number; y: number; onPick: (color: string) => void; onClose: () => void }) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => announceContextMenu(PICKER_MENU), []);
  useCloseOnOtherMenu(true, PICKER_MENU, onClose);
  useEffect(() => {
    const outside = (e: Event) => {
      if (!panel.current?.contains(e.target as Node)) onClose();
    };
    // listen from the next task on: the right-click that opened the picker is still bubbling
    const timer = setTimeout(() => {
      document.addEventListener("mousedown", outside);
      document.addEventListener("contextmenu", outside);
    }, 0);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("mousedown", outside);
      document.removeEventListener("contextmenu", outside);
    };
  }, [onClose]);
  return (
    <div
      ref={panel}
      className="mc-picker"
      role="menu"
      aria-label="Channel colour"
      style={{ left: Math.min(x, window.innerWidth - 200), top: Math.min(y, window.innerHeight - 150) }}
    >
      {PICKER_COLORS.map((c) => (
        <button key={c} type="button" className="mc-picker__swatch" title={c} style={{ background: c }} onClick={() => onPick(c)} />
      ))}
    </div>
  );
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function VideoPanel({
  video,
  loading,
  details,
  error,
  rangeLabel,
  onClose,
}: {
  video: TopVideo | null;
  loading: boolean;
  details: VideoDetailedStats | null;
  error: string | null;
  rangeLabel: string;
  onClose: () => void;
}) {
  if (!video) return null;
  let body: ReactNode;
  if (loading) {
    body = (
      <div className="mc-connect__state">
        <Loader2 className="spin" size={28} />
      </div>
    );
  } else if (error) {
    body = (
      <div className="mc-connect__state">
        <AlertTriangle size={28} className="mc-red" />
        <h3>Failed to load video stats</h3>
        <p className="qr-muted">{error}</p>
        {error.includes("No analytics data") && (
          <p className="qr-muted qr-small">This video may be too new or doesn't have enough data in the selected time period.</p>
        )}
      </div>
    );
  } else if (details) {
    const views = num(details.views);
    const engaged = num(details.engaged_views);
    const impressions = num(details.shorts_feed_impressions);
    const revenue = num(details.estimated_revenue);
    const avg = num(details.average_view_duration);
    const length = num(details.video_duration);
    const share = length > 0 ? Math.min(100, (avg * 100) / length).toFixed(0) : null;
    const sources = Array.isArray(details.traffic_sources) ? (details.traffic_sources as TrafficSourceStat[]) : [];
    const thumbnail = typeof details.thumbnail === "string" && details.thumbnail ? details.thumbnail : video.thumbnail;
    const title = typeof details.title === "string" && details.title ? details.title : video.title;
    body = (
      <>
        {thumbnail && <img src={thumbnail} alt="" className="mc-video__thumb" />}
        <h3 className="mc-video__title">{title}</h3>
        <div className="mc-video__grid">
          <div className="mc-card">
            <span className="mc-card__label">Views</span>
            <span className="mc-card__value">{formatCount(views)}</span>
          </div>
          <div className="mc-card">
            <span className="mc-card__label">Engaged</span>
            <span className="mc-card__value">{formatCount(engaged)}</span>
            {views > 0 && <span className="mc-card__sub qr-small">{((engaged * 100) / views).toFixed(0)}% of views</span>}
          </div>
          {impressions > 0 && (
            <div className="mc-card">
              <span className="mc-card__label">Impressions</span>
              <span className="mc-card__value">{formatCount(impressions)}</span>
              <span className="mc-card__sub qr-small">Shorts feed</span>
            </div>
          )}
          {revenue > 0 ? (
            <div className="mc-card">
              <span className="mc-card__label">Revenue</span>
              <span className="mc-card__value mc-green">${revenue.toFixed(2)}</span>
            </div>
          ) : (
            <div className="mc-card">
              <span className="mc-card__label">Avg Watch</span>
              <span className="mc-card__value">{formatDuration(avg)}</span>
              {share !== null && <span className="mc-card__sub qr-small">{share}% of video</span>}
            </div>
          )}
          {revenue > 0 && (
            <div className="mc-card mc-card--wide">
              <span className="mc-card__label">Average Watch Time</span>
              <span className="mc-card__value">
                {formatDuration(avg)}
                {share !== null && ` · ${share}%`}
              </span>
            </div>
          )}
        </div>
        {sources.length > 0 && (
          <section className="mc-video__traffic">
            <h4>Traffic Sources</h4>
            <Bars blue rows={sources.slice(0, 6).map((t) => ({ key: t.source_type, name: t.display_name, percentage: t.percentage }))} />
          </section>
        )}
        <p className="qr-muted qr-small">Stats for the last {rangeLabel}</p>
      </>
    );
  } else {
    body = <p className="qr-muted">Select a video to view detailed analytics</p>;
  }
  return (
    <DialogFrame
        label="Video Analytics"
        onClose={onClose}
        backdropClassName="mc-backdrop mc-backdrop--light"
        as="aside"
        className="mc-video"
        cardMotion={{ initial: { x: "100%" }, animate: { x: 0 }, transition: { duration: 0.25 } }}
      >
        <header className="mc-video__head">
          <h2>Video Analytics</h2>
          <button type="button" className="mc-close" aria-label="Close video analytics" onClick={onClose}>
            <X size={18} />
          </button>
        </header>
        <div className="mc-video__body">{body}</div>
    </DialogFrame>
  );
}
