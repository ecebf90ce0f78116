import { isServiceUnreachable, SERVICE_UNREACHABLE, type ChannelRow } from "../data";
import type { ToastType } from "../shell/toast/ToastProvider";

/** Where the figures a channel shows after a failed lookup come from, or null when it shows none. */
export type FiguresSource = "lastLoad" | "snapshots" | null;

/** A channel whose latest view history lookup failed. */
export interface LookupFailure {
  /** the command's error text */
  error: string;
  shown: FiguresSource;
}

const MAX_CAUSES = 3;
const MAX_CAUSE_CHARS = 80;

const channelCount = (n: number) => `${n} channel${n === 1 ? "" : "s"}`;

/** An error's words cut to the length of a clause of a notice or toast. */
export const shortened = (error: string, max = MAX_CAUSE_CHARS) => (error.length > max ? `${error.slice(0, max - 1)}…` : error);

/**
 * A failed lookup's cause in a few words: the status of an answer that carries one ("503 Service
 * Unavailable"; its body is no reading matter), else the error's own words, shortened.
 */
export function failureCause(error: string): string {
  if (isServiceUnreachable(error)) return SERVICE_UNREACHABLE;
  const status = /\((\d{3}(?: [^)]*)?)\)/.exec(error);
  if (status) return status[1];
  return shortened(error);
}

/** What the figures of the page come from when every channel's lookup failed, said in one sentence. */
function wholePageSource(failures: LookupFailure[]): string {
  const fromLastLoad = failures.some((f) => f.shown === "lastLoad");
  const fromSnapshots = failures.some((f) => f.shown === "snapshots");
  if (fromLastLoad && fromSnapshots) return "The figures shown are from the last successful load and the stored snapshots.";
  if (fromLastLoad) return "The figures shown are from the last successful load.";
  if (fromSnapshots) return "The figures shown are from the stored snapshots.";
  return "No view history could be loaded.";
}

/** "a", "a and b", "a, b and c". */
const listed = (parts: string[]) => (parts.length < 2 ? parts.join("") : `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}`);

const count = (failures: LookupFailure[], shown: FiguresSource) => failures.filter((f) => f.shown === shown).length;

/** What the failed channels show among the others' fresh figures, said in one sentence. */
function failedChannelsSource(failures: LookupFailure[]): string {
  const one = failures.length === 1;
  const lastLoad = count(failures, "lastLoad");
  const snapshots = count(failures, "snapshots");
  const none = count(failures, null);
  if (lastLoad === failures.length) return `${one ? "Its" : "Their"} figures are from the last successful load.`;
  if (snapshots === failures.length) return one ? "Its figures are from its stored snapshots." : "Their figures are from their stored snapshots.";
  if (none === failures.length) return `${one ? "It has" : "They have"} no stored figures to show.`;
  const parts: string[] = [];
  if (lastLoad) parts.push(`${lastLoad} ${lastLoad === 1 ? "shows" : "show"} figures from the last successful load`);
  if (snapshots) parts.push(snapshots === 1 ? "1 shows figures from its stored snapshots" : `${snapshots} show figures from their stored snapshots`);
  if (none) parts.push(`${none} ${none === 1 ? "has" : "have"} no stored figures to show`);
  return `Of these, ${listed(parts)}.`;
}

/**
 * The failed lookups by cause, in order of first appearance; past the first few, the rest as one
 * group of other causes.
 */
function causeGroups(failures: LookupFailure[]): { cause: string; channels: number }[] {
  const byCause = new Map<string, number>();
  for (const f of failures) {
    const cause = failureCause(f.error);
    byCause.set(cause, (byCause.get(cause) ?? 0) + 1);
  }
  const groups = [...byCause].map(([cause, channels]) => ({ cause, channels }));
  if (groups.length <= MAX_CAUSES) return groups;
  const others = groups.slice(MAX_CAUSES).reduce((sum, g) => sum + g.channels, 0);
  return [...groups.slice(0, MAX_CAUSES), { cause: "other causes", channels: others }];
}

/** Which lookups failed and why: each cause in a parenthesis of its own, with its channels. */
function failedSentence(failures: LookupFailure[]): string {
  const groups = causeGroups(failures);
  const lookedUp = `The view history of ${channelCount(failures.length)} could not be looked up`;
  if (groups.length === 1) return `${lookedUp} (${groups[0].cause}).`;
  return `${lookedUp}: ${listed(groups.map((g) => `${channelCount(g.channels)} (${g.cause})`))}.`;
}

/**
 * The notice over the Research page while some channels' latest lookups failed: why, and what the
 * failed channels show instead; null when none failed. `channels` are the page's channels: when the
 * lookups of all of those with a handle failed, the notice speaks of the whole page.
 */
export function lookupNoticeText(failures: LookupFailure[], channels: readonly Pick<ChannelRow, "custom_url">[]): string | null {
  if (failures.length === 0) return null;
  const lookedUp = channels.filter((c) => !!c.custom_url).length;
  if (failures.length < lookedUp) return `${failedSentence(failures)} ${failedChannelsSource(failures)}`;
  const source = wholePageSource(failures);
  if (failures.every((f) => isServiceUnreachable(f.error))) return `${SERVICE_UNREACHABLE}. ${source}`;
  return `${failedSentence(failures)} ${source}`;
}

/** What a refresh of the channel stats did: the channels it looked up and those it could not refresh. */
export interface RefreshOutcome {
  channels: number;
  failed: number;
}

/** The toast that ends a refresh: success only when every lookup of it succeeded. */
export function refreshToast({ channels, failed }: RefreshOutcome): { text: string; type: ToastType } {
  if (failed === 0) return { text: "Stats refreshed successfully", type: "success" };
  return {
    text: `${failed} of ${channelCount(channels)} could not be refreshed`,
    type: failed >= channels ? "error" : "warning",
  };
}
