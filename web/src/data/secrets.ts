import { invoke } from "../platform";

/**
 * Settings whose values are secrets of the user: the database holds them only as the native
 * facility's protected text, never in the clear.
 */
export const PROTECTED_SETTING_KEYS: ReadonlySet<string> = new Set(["google_client_secret", "youtube_refresh_token"]);

export function isProtectedSetting(key: string): boolean {
  return PROTECTED_SETTING_KEYS.has(key);
}

/** Plain text -> "qvsec:v1:..." text, with the key held by the operating system for the user. */
export function protectSecret(value: string): Promise<string> {
  return invoke<string>("plugin:secret|protect", { value });
}

/** Stored text -> plain text; a value that was never protected comes back unchanged. */
export function unprotectSecret(value: string): Promise<string> {
  return invoke<string>("plugin:secret|unprotect", { value });
}
