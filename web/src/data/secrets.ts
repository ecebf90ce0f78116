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

/**
 * Stored texts -> plain texts, one answer per value, in order. A protected value that cannot be
 * opened here (a reset keyring, a database copied from another computer) answers null: a reader takes
 * that secret as absent, and the other values still read.
 */
export function unprotectEach(values: string[]): Promise<(string | null)[]> {
  if (values.length === 0) return Promise.resolve([]);
  return invoke<(string | null)[]>("plugin:secret|unprotect_each", { values });
}
