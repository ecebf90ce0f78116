import type { NavigateFunction } from "react-router-dom";

/** Session-storage key the VoiceLab page takes its script from (and removes) when it opens. */
export const VOICELAB_SCRIPT_KEY = "voicelab_script";

/** A scraped script the Rewrite tab works on: its rewrite is saved to this script when sent on. */
export interface ScrapedScriptRef {
  id: number;
  channelName: string;
}

export const scrapedScriptRef = (script: { id: number; channel_name: string }): ScrapedScriptRef => ({
  id: script.id,
  channelName: script.channel_name,
});

export function handToVoiceLab(text: string, navigate: NavigateFunction): void {
  sessionStorage.setItem(VOICELAB_SCRIPT_KEY, text);
  navigate("/voicelab");
}

export function copyToClipboard(text: string): Promise<void> {
  return navigator.clipboard.writeText(text);
}
