import type { ChannelStatsRow, ViewStatsEntry } from "../data";
import type { History } from "./researchStats";

const DAY_MS = 86_400_000;
const dayNumber = (date: string) => Date.parse(`${date}T00:00:00Z`) / DAY_MS;
const dateOf = (day: number) => new Date(day * DAY_MS).toISOString().slice(0, 10);

/** `total` in `parts` whole shares, the remainder on the last one, so that they add up to it. */
function shares(total: number, parts: number): number[] {
  const share = Math.trunc(total / parts);
  return Array.from({ length: parts }, (_, i) => (i === parts - 1 ? total - share * (parts - 1) : share));
}

/**
 * A channel's stored statistics snapshots (oldest first) as view history entries, one a day. The first
 * snapshot has no earlier day to differ from, so it gives no entry. A snapshot taken days after the one
 * before it spreads its gain evenly over the days between, so that no day counts several days' views.
 */
export function historyFromSnapshots(rows: ChannelStatsRow[]): ViewStatsEntry[] {
  const entries: ViewStatsEntry[] = [];
  for (let i = 1; i < rows.length; i++) {
    const row = rows[i];
    const from = dayNumber(rows[i - 1].date);
    const to = dayNumber(row.date);
    const span = Number.isFinite(from) && Number.isFinite(to) && to > from ? to - from : 1;
    const views = shares(row.views_delta, span);
    const subscribers = shares(row.subs_delta, span);
    for (let d = 0; d < span; d++) {
      const last = d === span - 1;
      entries.push({
        date: last ? row.date : dateOf(from + d + 1),
        subscriberCount: last ? row.subscriber_count : null,
        subscriberCountDelta: subscribers[d],
        viewCount: last ? row.total_views : null,
        viewCountDelta: views[d],
        videoCount: last ? row.video_count : null,
        videoCountDelta: null,
        isToday: null,
      });
    }
  }
  return entries;
}

/** What the lookups of one round gave: each channel's answer, or why its lookup failed. */
export interface LookupRound {
  answers: Record<string, ViewStatsEntry[]>;
  failures: Record<string, unknown>;
}

/**
 * The view history after a round of lookups. An answer replaces what was shown (an empty one leaves the
 * channel without history); a failed lookup tells nothing new, so the channel keeps what was shown, or
 * else what its stored snapshots give.
 */
export function historyAfterLookups(shown: History, round: LookupRound, stored: Record<string, ChannelStatsRow[]>): History {
  const next: History = { ...shown };
  for (const [id, entries] of Object.entries(round.answers)) {
    if (entries.length > 0) next[id] = entries;
    else delete next[id];
  }
  for (const id of Object.keys(round.failures)) {
    if (next[id]?.length) continue;
    const fromSnapshots = historyFromSnapshots(stored[id] ?? []);
    if (fromSnapshots.length > 0) next[id] = fromSnapshots;
  }
  return next;
}
