import type { BulkTranscriptResult, TranscriptResult } from "./commandTypes";
import type { ScriptItem } from "./rows";
import { errorText } from "../platform";

export const SCRAPE_BATCH_SIZE = 10;

export interface ScrapeRequest {
  channelId: string;
  channelName: string;
  /** In the order to be scraped; callers leave out ids already scraped. */
  videoIds: string[];
}

/** `current` counts the Shorts finished so far, with or without a transcript. */
export interface ScrapeProgress {
  channelName: string;
  channelId: string;
  current: number;
  total: number;
  successful: number;
}

/** What the floating notice shows: `current` is the number of Shorts finished. */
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
  /** Why a Short got no transcript, or null once one arrived for it. */
  noteOutcome(videoId: string, error: string | null): void;
  showToast(message: string, kind: ToastKind): void;
}

/** A run where some Shorts got no transcript is partial, and one where none did has failed. */
export function scrapeOutcomeKind(successful: number, failed: number): ToastKind {
  if (failed === 0) return "success";
  return successful > 0 ? "warning" : "error";
}

/**
 * One scrape at a time: the ids go to the backend strictly one after the other, one per call so that
 * progress moves as each Short finishes (the backend still pauses after every video); each batch of
 * ten with transcripts is filed as one job at once (so a later failure loses none of it), and one
 * activity row sums the run up at the end.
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
      let finished = 0;
      for (let start = 0, k = 1; start < total; start += SCRAPE_BATCH_SIZE, k += 1) {
        const batch = videoIds.slice(start, start + SCRAPE_BATCH_SIZE);
        console.log(`[ScrapeProgress] Fetching batch ${k}: ${batch.length} videos`);
        const received: TranscriptResult[] = [];
        let batchFailed = 0;
        for (const videoId of batch) {
          const answer = await d.getBulkTranscripts([videoId]);
          for (const t of answer.successful) d.noteOutcome(t.video_id, null);
          for (const f of answer.failed) d.noteOutcome(f.video_id, f.error);
          received.push(...answer.successful);
          batchFailed += answer.failed.length;
          successful += answer.successful.length;
          failed += answer.failed.length;
          finished += 1;
          d.setProgress({ channelName, channelId, current: finished, total, successful });
          d.setNotice({ channelName, current: finished, total });
        }
        console.log(`[ScrapeProgress] Batch ${k} result: ${received.length} success, ${batchFailed} failed`);
        if (received.length > 0) {
          console.log(`[ScrapeProgress] Saving batch ${k} (${received.length} scripts) immediately...`);
          const items: ScriptItem[] = received.map(({ video_id, title, text, word_count }) => ({
            video_id,
            title,
            text,
            word_count,
          }));
          await d.saveScriptJob(channelId, channelName, items, true);
          console.log(`[ScrapeProgress] Batch ${k} saved successfully`);
          d.refreshScrapeKeys(channelId);
        }
      }
      await d.logScrapeActivity(channelId, channelName, successful, failed);
      d.refreshRecentActivity();
      d.setProgress(null);
      d.setNotice(null);
      console.log(`[ScrapeProgress] Scraping complete: ${successful}/${total} successful`);
      d.showToast(`Scraped ${successful}/${total} scripts from ${channelName}`, scrapeOutcomeKind(successful, failed));
      if (failed > 0) console.log(`[ScrapeProgress] ${failed} videos had no transcript`);
    } catch (err) {
      console.error("[ScrapeProgress] Scraping error:", err);
      d.setProgress(null);
      d.setNotice(null);
      d.showToast(`Error scraping scripts: ${errorText(err)}`, "error");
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
