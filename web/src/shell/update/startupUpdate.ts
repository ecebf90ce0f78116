import { processPlugin, updater, type DownloadEvent, type UpdateInfo, errorText } from "../../platform";
import { createProgressTracker } from "./progress";

export type StartupUpdateStatus =
  | "checking"
  | "downloading"
  | "installing"
  | "restarting"
  | "error"
  | "no-update";

export interface StartupUpdateState {
  status: StartupUpdateStatus;
  progress: number;
  error: string | null;
}

export interface StartupUpdateDeps {
  check: () => Promise<UpdateInfo | null>;
  downloadAndInstall: (onProgress: (event: DownloadEvent) => void) => Promise<void>;
  relaunch: () => Promise<unknown>;
}

export const defaultStartupUpdateDeps: StartupUpdateDeps = {
  check: updater.check,
  downloadAndInstall: updater.downloadAndInstall,
  relaunch: processPlugin.relaunch,
};

export const STARTUP_CHECK_TIMEOUT_MS = 3000;
export const STARTUP_ERROR_DELAY_MS = 1500;

/**
 * Checks for an update before anything else is shown, racing the check against a timer so that a
 * machine without network starts after at most the time-out. Returns a cancel function: after it,
 * no further state is reported and the timers are cleared.
 */
export function runStartupUpdate(
  onState: (update: Partial<StartupUpdateState>) => void,
  deps: StartupUpdateDeps = defaultStartupUpdateDeps,
  timeoutMs = STARTUP_CHECK_TIMEOUT_MS,
  errorDelayMs = STARTUP_ERROR_DELAY_MS,
): () => void {
  let cancelled = false;
  let raceTimer: ReturnType<typeof setTimeout> | undefined;
  let errorTimer: ReturnType<typeof setTimeout> | undefined;
  const report = (update: Partial<StartupUpdateState>) => {
    if (!cancelled) onState(update);
  };

  const run = async () => {
    try {
      onState({ status: "checking" });
      const timedOut = new Promise<null>((resolve) => {
        raceTimer = setTimeout(() => resolve(null), timeoutMs);
      });
      const update = await Promise.race([deps.check(), timedOut]);
      clearTimeout(raceTimer);
      if (cancelled) return;
      if (!update) {
        console.log("Update check timed out, continuing to app");
        report({ status: "no-update" });
        return;
      }
      console.log(`Update available: ${update.version}`);
      report({ status: "downloading", progress: 0 });
      await deps.downloadAndInstall(
        createProgressTracker(
          (progress) => report({ progress }),
          () => report({ status: "installing" }),
        ),
      );
      if (cancelled) return;
      report({ status: "restarting" });
      await deps.relaunch();
    } catch (err) {
      clearTimeout(raceTimer);
      if (cancelled) return;
      const message = errorText(err, "Unknown error");
      console.error("Update check failed:", message);
      report({ status: "error", error: message });
      errorTimer = setTimeout(() => report({ status: "no-update" }), errorDelayMs);
    }
  };
  void run();

  return () => {
    cancelled = true;
    clearTimeout(raceTimer);
    clearTimeout(errorTimer);
  };
}
