import { AnimatePresence, motion } from "framer-motion";
import { Download, RefreshCw, XCircle } from "lucide-react";
import { useAppUpdater } from "./useAppUpdater";

const SHOWN = new Set(["available", "downloading", "ready", "error"]);

export function UpdateBanner() {
  const { status, version, progress, error, downloadAndInstall, restartApp, dismiss } =
    useAppUpdater();

  return (
    <AnimatePresence>
      {SHOWN.has(status) && (
        <motion.div
          className="update-banner"
          data-testid="update-banner"
          initial={{ opacity: 0, y: -20, x: "-50%" }}
          animate={{ opacity: 1, y: 0, x: "-50%" }}
          exit={{ opacity: 0, y: -20, x: "-50%" }}
        >
          {status === "available" && (
            <>
              <div className="update-banner__head">
                <Download size={18} />
                <strong>Update Available</strong>
              </div>
              <p>Version {version} is ready to download</p>
              <div className="update-banner__actions">
                <button className="btn btn--ghost" onClick={dismiss}>
                  Later
                </button>
                <button className="btn btn--primary" onClick={() => void downloadAndInstall()}>
                  Update Now
                </button>
              </div>
            </>
          )}
          {status === "downloading" && (
            <>
              <div className="update-banner__head">
                <Download size={18} />
                <strong>Downloading Update...</strong>
                <span className="update-banner__pct">{progress}%</span>
              </div>
              <div className="update-banner__bar">
                <motion.div
                  className="update-banner__fill"
                  animate={{ width: `${progress}%` }}
                  transition={{ duration: 0.2 }}
                />
              </div>
            </>
          )}
          {status === "ready" && (
            <>
              <div className="update-banner__head">
                <RefreshCw size={18} />
                <strong>Update Ready</strong>
              </div>
              <p>Restart to apply version {version}</p>
              <div className="update-banner__actions">
                <button className="btn btn--primary" onClick={() => void restartApp()}>
                  Restart Now
                </button>
              </div>
            </>
          )}
          {status === "error" && (
            <>
              <div className="update-banner__head update-banner__head--error">
                <XCircle size={18} />
                <strong>Update Failed</strong>
              </div>
              <p className="update-banner__error">{error}</p>
              <div className="update-banner__actions">
                <button className="btn btn--ghost" onClick={dismiss}>
                  Dismiss
                </button>
              </div>
            </>
          )}
        </motion.div>
      )}
    </AnimatePresence>
  );
}
