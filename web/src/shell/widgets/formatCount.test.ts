import { describe, expect, it } from "vitest";
import { formatCount, type CountFormat } from "./utils";

// Each page's way of reading figures, as the page passes it.
const FORMATS = {
  figures: {},
  channelAxis: { upTo: "M", decimals: { K: 0, M: 1 }, keepZero: true },
  revenue: { upTo: "M", decimals: 2, small: (v) => v.toFixed(2) },
  assistantSubscribers: { upTo: "M", keepZero: true, small: (n) => String(Math.round(n)) },
  nicheChannels: { keepZero: true, small: (n) => String(Math.floor(n)) },
  nicheFigures: { upTo: "M", small: (n) => String(Math.floor(n)) },
  scriptsSubscribers: { upTo: "K", decimals: 0, from: 0 },
} satisfies Record<string, CountFormat>;

type Row = [number, ...(string | null)[]];

// input, then figures, channel axis, revenue, assistant, niche channels, niche figures, scripts' picker
// (null: the picker never shows that figure).
const ROWS: Row[] = [
  [0, "0", "0", "0.00", "0", "0", "0", "0K"],
  [999, "999", "999", "999.00", "999", "999", "999", "1K"],
  [1000, "1K", "1K", "1.00K", "1.0K", "1.0K", "1K", "1K"],
  [1234, "1.2K", "1K", "1.23K", "1.2K", "1.2K", "1.2K", "1K"],
  [1500, "1.5K", "2K", "1.50K", "1.5K", "1.5K", "1.5K", "2K"],
  [2000, "2K", "2K", "2.00K", "2.0K", "2.0K", "2K", "2K"],
  [2500, "2.5K", "3K", "2.50K", "2.5K", "2.5K", "2.5K", "3K"],
  [12_345, "12.3K", "12K", "12.35K", "12.3K", "12.3K", "12.3K", "12K"],
  [999_999, "1000K", "1000K", "1000.00K", "1000.0K", "1000.0K", "1000K", "1000K"],
  [1_000_000, "1M", "1.0M", "1.00M", "1.0M", "1.0M", "1M", "1000K"],
  [1_050_000, "1.1M", "1.1M", "1.05M", "1.1M", "1.1M", "1.1M", "1050K"],
  [1_250_000, "1.3M", "1.3M", "1.25M", "1.3M", "1.3M", "1.3M", "1250K"],
  [1_280_000, "1.3M", "1.3M", "1.28M", "1.3M", "1.3M", "1.3M", "1280K"],
  [2_000_000, "2M", "2.0M", "2.00M", "2.0M", "2.0M", "2M", "2000K"],
  [2_345_678, "2.3M", "2.3M", "2.35M", "2.3M", "2.3M", "2.3M", "2346K"],
  [2_500_000, "2.5M", "2.5M", "2.50M", "2.5M", "2.5M", "2.5M", "2500K"],
  [1_234_567_890, "1.2B", "1234.6M", "1234.57M", "1234.6M", "1.2B", "1234.6M", "1234568K"],
  [1_500_000_000, "1.5B", "1500.0M", "1500.00M", "1500.0M", "1.5B", "1500M", "1500000K"],
  [2_500_000_000, "2.5B", "2500.0M", "2500.00M", "2500.0M", "2.5B", "2500M", "2500000K"],
  [-1234, "-1234", "-1234", "-1234.00", "-1234", "-1234", "-1234", null],
  [-1_280_000, "-1280000", "-1280000", "-1280000.00", "-1280000", "-1280000", "-1280000", null],
  [0.4, "0.4", "0.4", "0.40", "0", "0", "0", "0K"],
  [3.456, "3.456", "3.456", "3.46", "3", "3", "3", "0K"],
  [12.5, "12.5", "12.5", "12.50", "13", "12", "12", "0K"],
  [999.5, "999.5", "999.5", "999.50", "1000", "999", "999", "1K"],
  [1234.5, "1.2K", "1K", "1.23K", "1.2K", "1.2K", "1.2K", "1K"],
  [1234.56, "1.2K", "1K", "1.23K", "1.2K", "1.2K", "1.2K", "1K"],
];

const CASES = ROWS.flatMap(([n, ...texts]) =>
  Object.entries(FORMATS).flatMap(([name, format], i) => (texts[i] === null ? [] : [{ name, n, format, text: texts[i] }])),
);

describe("formatCount", () => {
  it("has a column for every format", () => {
    for (const [n, ...texts] of ROWS) expect([n, texts.length]).toEqual([n, Object.keys(FORMATS).length]);
  });

  it.each(CASES)("$name: $n -> $text", ({ n, format, text }) => {
    expect(formatCount(n, format)).toBe(text);
  });
});
