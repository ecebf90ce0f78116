import { useCallback, useEffect, useRef, useState } from "react";
import { getChannelStatsHistory, getViewStatsAllTime, type ChannelRow, type ViewStatsEntry } from "../data";
import { errorText } from "../platform";
import type { LookupFailure } from "./lookupNotice";
import { LookupQueue } from "./lookupQueue";
import type { History } from "./researchStats";
import { historyAfterLookups } from "./viewHistory";

export const VIEW_HISTORY_PAUSE_MS = 400;

// The last answer of each channel's view history lookup: a visit shows it until its own lookups are
// done, and keeps it when the service cannot be reached.
let historyCache: History = {};

export function dropHistoryCache(): void {
  historyCache = {};
}

/**
 * A visit's view history: the last answers of earlier visits, then each lookup's answer as it arrives
 * (see LookupQueue for their pace). A channel whose lookup failed keeps its figures, or else shows its
 * stored snapshots; `failures` says which channels failed and what they show instead.
 */
export function useViewHistory(token: string) {
  const [viewHistory, setViewHistory] = useState<History>(historyCache);
  const mounted = useRef(true);
  const latestToken = useRef(token);
  latestToken.current = token;
  // the history shown, current between renders, and the channels whose figures came from their stored snapshots
  const shown = useRef<History>(historyCache);
  const fromSnapshots = useRef(new Set<string>());

  const [queue] = useState(() => {
    const show = (next: History) => {
      shown.current = next;
      if (mounted.current) setViewHistory(next);
    };
    return new LookupQueue({
      pauseMs: VIEW_HISTORY_PAUSE_MS,
      lookup: (handle) => getViewStatsAllTime(handle, latestToken.current),
      answered: (id: string, entries: ViewStatsEntry[]) => {
        const answer = { answers: { [id]: entries }, failures: {} };
        historyCache = historyAfterLookups(historyCache, answer, {});
        fromSnapshots.current.delete(id);
        show(historyAfterLookups(shown.current, answer, {}));
      },
      // the stored snapshots are read only for a channel whose lookup failed with nothing to show
      failed: async (id: string, err: unknown): Promise<LookupFailure> => {
        const error = errorText(err);
        if (shown.current[id]?.length) return { error, shown: fromSnapshots.current.has(id) ? "snapshots" : "lastLoad" };
        const rows = await getChannelStatsHistory(id).catch((readErr) => {
          console.error("[Research] Failed to read the stored channel stats:", readErr);
          return [];
        });
        const next = historyAfterLookups(shown.current, { answers: {}, failures: { [id]: err } }, { [id]: rows });
        if (!next[id]?.length) return { error, shown: null };
        fromSnapshots.current.add(id);
        show(next);
        return { error, shown: "snapshots" };
      },
    });
  });
  const [lookups, setLookups] = useState(queue.getState);

  useEffect(() => {
    mounted.current = true;
    const unsubscribe = queue.subscribe(() => setLookups(queue.getState()));
    queue.start();
    return () => {
      mounted.current = false;
      unsubscribe();
      queue.stop();
    };
  }, [queue]);

  /** Looks up the view history of the walk's channels not asked for yet this visit. */
  const request = useCallback(
    (walk: ChannelRow[]) => {
      if (latestToken.current) queue.enqueue(walk);
    },
    [queue],
  );

  const refresh = useCallback(<T,>(reload: () => Promise<T>) => queue.refresh(reload), [queue]);

  return {
    viewHistory,
    historySyncing: lookups.syncing,
    historyPending: lookups.pending,
    failures: lookups.failures,
    request,
    refresh,
  };
}
