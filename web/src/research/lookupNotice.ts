import { isServiceUnreachable, SERVICE_UNREACHABLE } from "../data";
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

/**
 * A failed lookup's cause in a few words: the status of an answer that carries one ("503 Service
 * Unavailable"; its body is no reading matter), else the error's own words, shortened.
 */
export function failureCause(error: string): string {
  if (isServiceUnreachable(error)) return SERVICE_UNREACHABLE;
  const status = /\((\d{3}(?: [^)]*)?)\)/.exec(error);
  if (status) return status[1];
  return error.length > MAX_CAUSE_CHARS ? `${error.slice(0, MAX_CAUSE_CHARS - 1)}…` : error;
}

/** What the figures shown by the failed channels come from, said in one sentence. */
function sourceSentence(failures: LookupFailure[]): string {
  const fromLastLoad = failures.some((f) => f.shown === "lastLoad");
  const fromSnapshots = failures.some((f) => f.shown === "snapshots");
  if (fromLastLoad && fromSnapshots) return "The figures shown are from the last successful load and the stored snapshots.";
  if (fromLastLoad) return "The figures shown are from the last successful load.";
  if (fromSnapshots) return "The figures shown are from the stored snapshots.";
  return "No view history could be loaded.";
}

/**
 * The notice over the Research page while some channels' latest lookups failed: why, and where the
 * figures shown instead come from; null when none failed.
 */
export function lookupNoticeText(failures: LookupFailure[]): string | null {
  if (failures.length === 0) return null;
  const source = sourceSentence(failures);
  if (failures.every((f) => isServiceUnreachable(f.error))) return `${SERVICE_UNREACHABLE}. ${source}`;
  const causes = [...new Set(failures.map((f) => failureCause(f.error)))];
  const shownCauses = causes.length > MAX_CAUSES ? [...causes.slice(0, MAX_CAUSES), "…"] : causes;
  return `The view history of ${channelCount(failures.length)} could not be looked up (${shownCauses.join("; ")}). ${source}`;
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
