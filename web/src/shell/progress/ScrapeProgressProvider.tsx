import { useQueryClient } from "@tanstack/react-query";
import { createContext, useContext, useMemo, useRef, useState, type ReactNode } from "react";
import { useToast } from "../toast/ToastProvider";
import { getBulkTranscripts } from "../../data/commands";
import { invalidateKeys, queryKeys, scrapeKeys } from "../../data/queryKeys";
import { createScrapeQueue, type ScrapeNotice, type ScrapeProgress, type ScrapeQueueDeps, type ScrapeRequest } from "../../data/scrapeQueue";
import { logScrapeActivity, saveScriptJob } from "../../data/scriptJobs";
import "./scrapeProgress.css";

export interface ScrapeProgressValue {
  progress: ScrapeProgress | null;
  /** Why each Short of this session's scrapes got no transcript, by video id (cleared when one arrives). */
  failures: ReadonlyMap<string, string>;
  /** Returns at once; the scrape goes on in the background, whatever page is shown. */
  startBackgroundScrape(request: ScrapeRequest): void;
}

const ScrapeProgressContext = createContext<ScrapeProgressValue | null>(null);

/** Owns the one background scrape of the interface; mounted once under the toast provider. */
export function ScrapeProgressProvider({ children }: { children: ReactNode }) {
  const client = useQueryClient();
  const { showToast } = useToast();
  const [progress, setProgress] = useState<ScrapeProgress | null>(null);
  const [notice, setNotice] = useState<ScrapeNotice | null>(null);
  const [failures, setFailures] = useState<ReadonlyMap<string, string>>(() => new Map());

  const deps = useRef<ScrapeQueueDeps | null>(null);
  deps.current = {
    getBulkTranscripts,
    saveScriptJob,
    logScrapeActivity,
    refreshScrapeKeys: (channelId) => void invalidateKeys(client, scrapeKeys(channelId), true),
    refreshRecentActivity: () => void invalidateKeys(client, [queryKeys.recentActivityAll], true),
    setProgress,
    setNotice,
    noteOutcome: (videoId, error) =>
      setFailures((current) => {
        if ((current.get(videoId) ?? null) === error) return current;
        const next = new Map(current);
        if (error === null) next.delete(videoId);
        else next.set(videoId, error);
        return next;
      }),
    showToast,
  };
  const queue = useMemo(() => createScrapeQueue(() => deps.current as ScrapeQueueDeps), []);

  const value = useMemo<ScrapeProgressValue>(
    () => ({ progress, failures, startBackgroundScrape: (request) => void queue.start(request) }),
    [progress, failures, queue],
  );

  return (
    <ScrapeProgressContext.Provider value={value}>
      {children}
      {notice && <ScrapeProgressNotice notice={notice} />}
    </ScrapeProgressContext.Provider>
  );
}

function ScrapeProgressNotice({ notice }: { notice: ScrapeNotice }) {
  return (
    <div className="scrape-notice" role="status" data-testid="scrape-notice">
      <span className="scrape-notice__ring" aria-hidden="true" />
      <span>Scraping scripts</span>
      <span className="scrape-notice__count">
        {notice.current}/{notice.total}
      </span>
    </div>
  );
}

export function useScrapeProgress(): ScrapeProgressValue {
  const value = useContext(ScrapeProgressContext);
  if (!value) throw new Error("useScrapeProgress must be used within a ScrapeProgressProvider");
  return value;
}
