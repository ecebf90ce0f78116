import { AlertTriangle } from "lucide-react";

export function ErrorBanner({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div className="mc-banner" role="alert">
      <AlertTriangle size={16} /> {text}
    </div>
  );
}
