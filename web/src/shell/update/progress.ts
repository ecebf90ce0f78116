import type { DownloadEvent } from "../../platform";

/**
 * Turns the updater's download events into a whole percentage. Without a reported size the
 * percentage stays where it is (0) until the download finishes.
 */
export function createProgressTracker(
  onPercent: (percent: number) => void,
  onFinished: () => void,
): (event: DownloadEvent) => void {
  let contentLength = 0;
  let received = 0;
  return (event) => {
    switch (event.event) {
      case "Started":
        contentLength = event.data.contentLength ?? 0;
        break;
      case "Progress":
        received += event.data.chunkLength;
        if (contentLength > 0) onPercent(Math.round((received / contentLength) * 100));
        break;
      case "Finished":
        onFinished();
        break;
    }
  };
}

