export type CountUnit = "K" | "M" | "B";

/** Where pages read their figures differently from the default. */
export interface CountFormat {
  /** The largest unit; figures past it are counted in it ("1500M"). */
  upTo?: CountUnit;
  /** Digits after the point, for every unit or per unit (1 where not given). */
  decimals?: number | Partial<Record<CountUnit, number>>;
  /** Keeps the ".0" that is otherwise dropped ("2.0M" rather than "2M"). */
  keepZero?: boolean;
  /** The figure from which thousands apply (1,000). */
  from?: number;
  /** How a figure below thousands reads (as it is). */
  small?: (n: number) => string;
}

const COUNT_UNITS: readonly (readonly [CountUnit, number])[] = [
  ["B", 1_000_000_000],
  ["M", 1_000_000],
  ["K", 1_000],
];

/** 1,500 -> "1.5K", 2,000 -> "2K", 1,050,000 -> "1.1M", 2.5e9 -> "2.5B"; below 1,000 the number as it is. */
export function formatCount(n: number, format: CountFormat = {}): string {
  const { upTo = "B", decimals = 1, keepZero = false, from = 1_000, small = String } = format;
  for (const [unit, size] of COUNT_UNITS.slice(COUNT_UNITS.findIndex(([u]) => u === upTo))) {
    if (n < (unit === "K" ? from : size)) continue;
    const text = (n / size).toFixed(typeof decimals === "number" ? decimals : (decimals[unit] ?? 1));
    return `${keepZero ? text : text.replace(/\.0$/, "")}${unit}`;
  }
  return small(n);
}

/** Removes caption cues such as "[Music]" (within one line) and collapses whitespace. */
export function stripBracketedCues(text: string): string {
  return text.replace(/\[[^\]\n]*?\]/g, "").replace(/\s{2,}/g, " ").trim();
}

/** Resolves var(--name) against the root element, for drawing surfaces that lack style variables. */
export function resolveCssColor(value: string): string {
  const match = /^var\(\s*(--[\w-]+)\s*\)$/.exec(value.trim());
  if (!match) return value;
  const resolved = getComputedStyle(document.documentElement).getPropertyValue(match[1]).trim();
  return resolved || value;
}

const dateFormats = new Map<string, Intl.DateTimeFormat>();

/**
 * `date.toLocaleDateString("en-US", options)` (or toLocaleString) through one formatter per set of
 * options: each of those calls builds a formatter of its own, a cost that shows in lists of dates.
 */
export function formatDate(date: Date, options: Intl.DateTimeFormatOptions): string {
  if (Number.isNaN(date.getTime())) return "Invalid Date";
  const key = JSON.stringify(options);
  let format = dateFormats.get(key);
  if (!format) dateFormats.set(key, (format = new Intl.DateTimeFormat("en-US", options)));
  return format.format(date);
}

/** "2024-01-05" -> "Jan 5"; date-only texts are calendar days, so they are read in UTC. */
export function dayLabel(date: string): string {
  const parsed = new Date(/^\d{4}-\d{2}-\d{2}$/.test(date) ? `${date}T00:00:00Z` : date);
  if (Number.isNaN(parsed.getTime())) return date;
  return formatDate(parsed, { month: "short", day: "numeric", timeZone: "UTC" });
}
