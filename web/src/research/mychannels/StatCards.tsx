import { motion } from "framer-motion";
import { memo, type ReactNode } from "react";
import type { ChannelAnalytics } from "../../data";
import { CountUp } from "../../shell/widgets/CountUp";
import { formatCount } from "../../shell/widgets/utils";
import { formatDuration, growthText } from "./myChannelsMath";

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

// drawn again only when its own inputs change, not on every change of the page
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
