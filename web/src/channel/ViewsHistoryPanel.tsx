import { ChevronDown } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import type { ViewStatsEntry } from "../data";
import { formatCount } from "../shell/widgets/utils";
import { dayLabel } from "../shell/widgets/utils";
import { historyPoints, type HistoryRange } from "./channelMath";

const PANEL_WIDTH = 560;
const EDGE = 20;
const FADE_MS = 150;
const RANGES: HistoryRange[] = ["7D", "28D", "3M", "Lifetime"];

export function ViewsHistoryButton({ entries, loading }: { entries: ViewStatsEntry[]; loading: boolean }) {
  const [open, setOpen] = useState(false);
  const [closing, setClosing] = useState(false);
  const [range, setRange] = useState<HistoryRange>("28D");
  const [alignRight, setAlignRight] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);

  const close = () => {
    setClosing(true);
    setTimeout(() => {
      setOpen(false);
      setClosing(false);
    }, FADE_MS);
  };

  useLayoutEffect(() => {
    if (!open || !button.current) return;
    const rect = button.current.getBoundingClientRect();
    setAlignRight(rect.left + PANEL_WIDTH > window.innerWidth - EDGE);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node;
      if (panel.current?.contains(target) || button.current?.contains(target)) return;
      close();
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  const lifetime = range === "Lifetime";
  // worked out only while the panel shows: the page renders the closed button on every change
  const points = useMemo(
    () => (open ? historyPoints(entries, range).map((p) => ({ ...p, label: dayLabel(p.date) })) : []),
    [open, entries, range],
  );
  return (
    <div className="views-history">
      <button ref={button} type="button" className="btn btn--outline btn--small" onClick={() => (open ? close() : setOpen(true))}>
        Views History <ChevronDown size={14} />
      </button>
      {open && (
        <div
          ref={panel}
          className={`views-history__panel${closing ? " views-history__panel--closing" : ""}${alignRight ? " views-history__panel--right" : ""}`}
          style={{ width: PANEL_WIDTH }}
          data-testid="views-history-panel"
        >
          <div className="qr-segmented qr-segmented--small" role="group" aria-label="History range">
            {RANGES.map((r) => (
              <button key={r} type="button" aria-pressed={range === r} className={range === r ? "active" : ""} onClick={() => setRange(r)}>
                {r}
              </button>
            ))}
          </div>
          {loading ? (
            <div className="views-history__empty">
              <span className="qv-spinner" aria-hidden="true" />
            </div>
          ) : entries.length === 0 ? (
            <p className="views-history__empty qr-muted">No view history available.</p>
          ) : (
            <ResponsiveContainer width="100%" height={220}>
              <LineChart data={points} margin={{ top: 12, right: 12, bottom: 0, left: 0 }}>
                <CartesianGrid stroke="var(--border)" vertical={false} />
                <XAxis dataKey="label" tick={{ fill: "var(--text-muted)", fontSize: 11 }} stroke="var(--border)" interval="preserveStartEnd" minTickGap={40} />
                <YAxis tickFormatter={(v: number) => formatCount(v, { upTo: "M", decimals: { K: 0, M: 1 }, keepZero: true })} tick={{ fill: "var(--text-muted)", fontSize: 11 }} stroke="var(--border)" width={52} />
                <Tooltip
                  contentStyle={{ background: "var(--bg-float)", border: "1px solid var(--border-hover)", borderRadius: 10 }}
                  labelStyle={{ color: "var(--text-muted)" }}
                  formatter={(value) => [`${formatCount(Number(value))}${lifetime ? " total views" : " views"}`, ""]}
                  separator=""
                />
                <Line type="monotone" dataKey="value" stroke="var(--accent)" strokeWidth={2} dot={false} isAnimationActive={false} />
              </LineChart>
            </ResponsiveContainer>
          )}
        </div>
      )}
    </div>
  );
}
