import type { BulkTranscriptResult } from "./commandTypes";
import type { ScriptItem } from "./rows";

export const SCRAPE_BATCH_SIZE = 10;

export interface ScrapeRequest {
  channelId: string;
  channelName: string;
  /** In the order to be scraped; callers leave out ids already scraped. */
  videoIds: string[];
}

/** `current` counts the ids handed to the backend so far, by whole batches. */
export interface ScrapeProgress {
  channelName: string;
  channelId: string;
  current: number;
  total: number;
  successful: number;
}

/** What the floating notice shows: `current` is the number of transcripts received. */
export interface ScrapeNotice {
  channelName: string;
  current: number;
  total: number;
}

export type ToastKind = "success" | "error" | "info" | "warning";

export interface ScrapeQueueDeps {
  getBulkTranscripts(videoIds: string[]): Promise<BulkTranscriptResult>;
  saveScriptJob(channelId: string, channelName: string, items: ScriptItem[], skipActivity: boolean): Promise<unknown>;
  logScrapeActivity(channelId: string, channelName: string, successful: number, failed: number): Promise<void>;
  /** Refreshes the keys that show scripts of the channel. */
  refreshScrapeKeys(channelId: string): void;
  refreshRecentActivity(): void;
  setProgress(progress: ScrapeProgress | null): void;
  setNotice(notice: ScrapeNotice | null): void;
  showToast(message: string, kind: ToastKind): void;
}

function errorMessage(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/**
 * One scrape at a time: batches of ten ids go to the backend strictly one after the other, each
 * batch with transcripts is filed as one job at once (so a later failure loses none of it), and
 * one activity row sums the run up at the end.
 */
export function createScrapeQueue(deps: () => ScrapeQueueDeps) {
  // Outside rendered state and set before the first wait, so two starts at once cannot both run.
  let running = false;

  async function run({ channelId, channelName, videoIds }: ScrapeRequest): Promise<void> {
    const d = deps();
    const total = videoIds.length;
    let successful = 0;
    let failed = 0;
    d.setProgress({ channelName, channelId, current: 0, total, successful: 0 });
    d.setNotice({ channelName, current: 0, total });
    console.log(`[ScrapeProgress] Starting background scrape of ${total} videos for "${channelName}"`);
    console.log(`[ScrapeProgress] Processing ${total} videos in batches of ${SCRAPE_BATCH_SIZE}`);
    try {
      for (let start = 0, k = 1; start < total; start += SCRAPE_BATCH_SIZE, k += 1) {
        const batch = videoIds.slice(start, start + SCRAPE_BATCH_SIZE);
        console.log(`[ScrapeProgress] Fetching batch ${k}: ${batch.length} videos`);
        const answer = await d.getBulkTranscripts(batch);
        console.log(`[ScrapeProgress] Batch ${k} result: ${answer.successful.length} success, ${answer.failed.length} failed`);
        if (answer.successful.length > 0) {
          console.log(`[ScrapeProgress] Saving batch ${k} (${answer.successful.length} scripts) immediately...`);
          const items: ScriptItem[] = answer.successful.map(({ video_id, title, text, word_count }) => ({
            video_id,
            title,
            text,
            word_count,
          }));
          await d.saveScriptJob(channelId, channelName, items, true);
          console.log(`[ScrapeProgress] Batch ${k} saved successfully`);
          d.refreshScrapeKeys(channelId);
        }
        successful += answer.successful.length;
        failed += answer.failed.length;
        const current = Math.min(start + SCRAPE_BATCH_SIZE, total);
        d.setProgress({ channelName, channelId, current, total, successful });
        d.setNotice({ channelName, current: successful, total });
      }
      await d.logScrapeActivity(channelId, channelName, successful, failed);
      d.refreshRecentActivity();
      d.setProgress(null);
      d.setNotice(null);
      console.log(`[ScrapeProgress] Scraping complete: ${successful}/${total} successful`);
      d.showToast(`Scraped ${successful}/${total} scripts from ${channelName}`, "success");
      if (failed > 0) console.log(`[ScrapeProgress] ${failed} videos had no transcript`);
    } catch (err) {
      console.error("[ScrapeProgress] Scraping error:", err);
      d.setProgress(null);
      d.setNotice(null);
      d.showToast(`Error scraping scripts: ${errorMessage(err)}`, "error");
    }
  }

  return {
    isRunning: () => running,
    /** Resolves when the run has ended; a start during a run is ignored. */
    async start(request: ScrapeRequest): Promise<void> {
      console.log(
        "[ScrapeProgress] startBackgroundScrape called with:",
        request.channelId,
        request.channelName,
        request.videoIds.length,
      );
      if (running) {
        console.log("[ScrapeProgress] Scrape already in progress, ignoring new request");
        return;
      }
      running = true;
      try {
        await run(request);
      } finally {
        running = false;
      }
    },
  };
}
