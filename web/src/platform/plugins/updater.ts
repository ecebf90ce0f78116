import { listen } from "../events";
import { invoke } from "../invoke";

export interface UpdateInfo {
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
  [key: string]: unknown;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: Record<string, never> };

export const UPDATER_PROGRESS_EVENT = "updater://progress";

/** Accepts both `{event, data}` and the flatter `{event, contentLength|chunkLength}` forms. */
function normaliseProgress(payload: unknown): DownloadEvent | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  const data = (typeof p.data === "object" && p.data !== null ? p.data : p) as Record<
    string,
    unknown
  >;
  switch (p.event) {
    case "Started":
      return {
        event: "Started",
        data: { contentLength: typeof data.contentLength === "number" ? data.contentLength : null },
      };
    case "Progress":
      return {
        event: "Progress",
        data: { chunkLength: typeof data.chunkLength === "number" ? data.chunkLength : 0 },
      };
    case "Finished":
      return { event: "Finished" };
    default:
      return null;
  }
}

export const updater = {
  check: () => invoke<UpdateInfo | null>("plugin:updater|check"),
  async downloadAndInstall(onProgress?: (event: DownloadEvent) => void): Promise<void> {
    const unlisten = onProgress
      ? await listen<unknown>(UPDATER_PROGRESS_EVENT, ({ payload }) => {
          const event = normaliseProgress(payload);
          if (event) onProgress(event);
        })
      : null;
    try {
      await invoke<null>("plugin:updater|download_and_install");
    } finally {
      unlisten?.();
    }
  },
};
