import type { NavigateFunction } from "react-router-dom";

/** Session-storage key the VoiceLab page takes its script from (and removes) when it opens. */
export const VOICELAB_SCRIPT_KEY = "voicelab_script";

export function handToVoiceLab(text: string, navigate: NavigateFunction): void {
  sessionStorage.setItem(VOICELAB_SCRIPT_KEY, text);
  navigate("/voicelab");
}

export function copyToClipboard(text: string): Promise<void> {
  return navigator.clipboard.writeText(text);
}
