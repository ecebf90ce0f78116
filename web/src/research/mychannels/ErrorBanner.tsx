import { AlertTriangle } from "lucide-react";
import { OpenApiKeysButton } from "../../shell/settings/openSettingsSection";

export function ErrorBanner({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div className="mc-banner" role="alert">
      <AlertTriangle size={16} /> {text}
      <OpenApiKeysButton text={text} className="btn btn--outline" />
    </div>
  );
}
