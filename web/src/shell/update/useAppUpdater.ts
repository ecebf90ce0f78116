import { useCallback, useEffect, useRef, useState } from "react";
import { processPlugin, updater, type UpdateInfo, errorText } from "../../platform";
import { createProgressTracker } from "./progress";

export type AppUpdaterStatus = "idle" | "checking" | "available" | "downloading" | "ready" | "error";

export interface AppUpdaterState {
  status: AppUpdaterStatus;
  update: UpdateInfo | null;
  progress: number;
  error: string | null;
  version: string | null;
}

const IDLE: AppUpdaterState = { status: "idle", update: null, progress: 0, error: null, version: null };

export const UPDATE_NOTICE_DELAY_MS = 3000;

/** Offers updates that appear while the application runs (checked once, shortly after mount). */
export function useAppUpdater() {
  const [state, setState] = useState<AppUpdaterState>(IDLE);
  const stateRef = useRef(state);
  stateRef.current = state;

  const checkForUpdates = useCallback(async (): Promise<boolean> => {
    setState((s) => ({ ...s, status: "checking", error: null }));
    try {
      const update = await updater.check();
      if (update) {
        setState((s) => ({ ...s, status: "available", update, version: update.version, progress: 0 }));
        return true;
      }
    } catch (err) {
      // A failed background check stays silent.
      console.log("[Updater] check failed:", errorText(err, "unknown error"));
    }
    setState(IDLE);
    return false;
  }, []);

  const downloadAndInstall = useCallback(async () => {
    if (!stateRef.current.update) return;
    setState((s) => ({ ...s, status: "downloading", progress: 0 }));
    try {
      await updater.downloadAndInstall(
        createProgressTracker(
          (progress) => setState((s) => ({ ...s, progress })),
          () => setState((s) => ({ ...s, status: "ready", progress: 100 })),
        ),
      );
    } catch (err) {
      setState((s) => ({ ...s, status: "error", error: errorText(err, "Failed to download update") }));
    }
  }, []);

  const restartApp = useCallback(async () => {
    try {
      await processPlugin.relaunch();
    } catch (err) {
      setState((s) => ({ ...s, error: errorText(err, "Failed to restart") }));
    }
  }, []);

  const dismiss = useCallback(() => setState(IDLE), []);

  useEffect(() => {
    const timer = setTimeout(() => void checkForUpdates(), UPDATE_NOTICE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [checkForUpdates]);

  return { ...state, checkForUpdates, downloadAndInstall, restartApp, dismiss };
}
