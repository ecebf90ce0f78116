import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { getShellConfig } from "./config";

let client: SupabaseClient | null = null;

/** Local-storage key under which the client keeps the session (one per installation's origin). */
export const AUTH_STORAGE_KEY = "quorvantis-auth-session";

/**
 * The hosted account service's client, one per document. The address and publishable key come
 * from the shell at start, so one build runs against the real service and against test fakes.
 */
export function getAuthClient(): SupabaseClient {
  if (client) return client;
  const { authUrl, authKey } = getShellConfig();
  if (!authUrl) throw new Error("Account service is not configured");
  client = createClient(authUrl, authKey, {
    auth: {
      persistSession: true,
      storageKey: AUTH_STORAGE_KEY,
      autoRefreshToken: true,
      // The page's own address never carries a session (callbacks arrive as deep links).
      detectSessionInUrl: false,
    },
  });
  return client;
}

export function setAuthClientForTests(next: SupabaseClient | null): void {
  client = next;
}

/**
 * The product web site: the pages the sign-in screen links to and the Google redirect target.
 * Taken from the shell's configuration, else the origin of the update manifest (which lives there).
 */
export function websiteUrl(): string {
  const config = getShellConfig();
  if (config.websiteUrl) return config.websiteUrl.replace(/\/+$/, "");
  try {
    return new URL(config.updateUrl).origin;
  } catch {
    return "";
  }
}
