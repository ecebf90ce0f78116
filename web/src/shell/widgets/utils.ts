/** 1,500 -> "1.5K", 2,000 -> "2K", 1,050,000 -> "1.1M"; below 1,000 the number as it is. */
export function formatCount(n: number): string {
  const scaled = (value: number, suffix: string) => `${value.toFixed(1).replace(/\.0$/, "")}${suffix}`;
  if (n >= 1_000_000_000) return scaled(n / 1_000_000_000, "B");
  if (n >= 1_000_000) return scaled(n / 1_000_000, "M");
  if (n >= 1_000) return scaled(n / 1_000, "K");
  return String(n);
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
