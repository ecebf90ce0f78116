import { useNavigate } from "react-router-dom";
import { SETTINGS_ITEM } from "../layout/Dock";

export type SettingsSection = "voice" | "my-channels" | "api-keys" | "preferences" | "appearance" | "disclaimers" | "account";

/** What a navigation to Settings may carry: the section to open instead of the first one. */
interface SettingsLocationState {
  section?: SettingsSection;
}

export function sectionAskedFor(state: unknown): SettingsSection | null {
  return (state as SettingsLocationState | null)?.section ?? null;
}

/** Error texts that send the user to Settings > API Keys (the OAuth commands' "credentials not configured"). */
export function namesApiKeys(text: string | null | undefined): boolean {
  return !!text && text.includes("Settings > API Keys");
}

/** Beside an error that names Settings > API Keys: the way there, with that section open. */
export function OpenApiKeysButton({ text, className = "btn btn--primary" }: { text: string | null | undefined; className?: string }) {
  return namesApiKeys(text) ? <SectionButton section="api-keys" label="Open API Keys" className={className} /> : null;
}

function SectionButton({ section, label, className }: { section: SettingsSection; label: string; className: string }) {
  const navigate = useNavigate();
  const state: SettingsLocationState = { section };
  return (
    <button type="button" className={className} onClick={() => navigate(SETTINGS_ITEM.path, { state })}>
      {label}
    </button>
  );
}
