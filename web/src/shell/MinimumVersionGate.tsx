import { Download } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { opener } from "../platform";
import { checkMinimumVersion } from "./minVersion";
import { APP_VERSION } from "./version";

function isHttpsAddress(text: string): boolean {
  try {
    return new URL(text).protocol === "https:";
  } catch {
    return false;
  }
}

export function MinimumVersionGate({ children }: { children: ReactNode }) {
  const [state, setState] = useState<"checking" | "ok" | "update-required">("checking");
  const [downloadUrl, setDownloadUrl] = useState("");

  useEffect(() => {
    let cancelled = false;
    void checkMinimumVersion().then((result) => {
      if (cancelled) return;
      if (result.status === "update-required") setDownloadUrl(result.downloadUrl);
      setState(result.status);
    });
    return () => {
      cancelled = true;
    };
  }, []);

  if (state !== "update-required") return <>{children}</>;

  // Only an https address, and only in the system browser: the web view itself never loads a
  // remote page (it can reach the native side).
  const openDownload = () => {
    if (!isHttpsAddress(downloadUrl)) {
      console.warn("[Update] Not opening the download address: it is not an https address");
      return;
    }
    opener.openUrl(downloadUrl).catch((err) => console.error("Failed to open download URL:", String(err)));
  };

  return (
    <div className="update-required" data-testid="update-required">
      <div className="update-required__card">
        <Download size={40} className="update-required__icon" />
        <h1>Update Required</h1>
        <p>A new version of Quorvantis is available. Please update to continue.</p>
        <button className="btn btn--primary btn--block" onClick={openDownload}>
          Download Update
        </button>
        <p className="update-required__current">Current version: {APP_VERSION}</p>
      </div>
    </div>
  );
}
