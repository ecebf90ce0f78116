import { Download } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { opener } from "../platform";
import { checkMinimumVersion } from "./minVersion";
import { APP_VERSION } from "./version";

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

  const openDownload = () => {
    if (!downloadUrl) return;
    opener.openUrl(downloadUrl).catch((err) => {
      console.error("Failed to open download URL:", err);
      window.open(downloadUrl, "_blank");
    });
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
