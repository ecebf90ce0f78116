import type { Session } from "@supabase/supabase-js";
import { getAuthClient } from "../../platform/authClient";

export const CALLBACK_PREFIX = "quorvantis://auth/callback";

export type CallbackResult = { session: Session; error: null } | { session: null; error: Error };

/**
 * The parameter text of a callback address: after the first "#" (up to the next "#"), else after
 * the first "?" (up to the next "?"); the fragment wins when both exist.
 */
export function callbackParameters(url: string): string {
  const hash = url.indexOf("#");
  if (hash >= 0) return url.slice(hash + 1).split("#")[0];
  const query = url.indexOf("?");
  if (query >= 0) return url.slice(query + 1).split("?")[0];
  return "";
}

export type CallbackTokens =
  | { accessToken: string; refreshToken: string; error: null }
  | { accessToken: null; refreshToken: null; error: string };

export function parseCallbackTokens(url: string): CallbackTokens {
  const text = callbackParameters(url);
  if (!text) {
    return { accessToken: null, refreshToken: null, error: "Invalid callback URL format - no parameters found" };
  }
  const params = new URLSearchParams(text);
  const accessToken = params.get("access_token");
  const refreshToken = params.get("refresh_token");
  if (accessToken && refreshToken) return { accessToken, refreshToken, error: null };
  const error = params.get("error");
  if (error) {
    return { accessToken: null, refreshToken: null, error: params.get("error_description") || error };
  }
  return { accessToken: null, refreshToken: null, error: "Missing tokens in callback URL" };
}

/** Turns a callback address into a session of the account client. */
export async function handleOAuthCallback(url: string): Promise<CallbackResult> {
  const tokens = parseCallbackTokens(url);
  if (tokens.error !== null) return { session: null, error: new Error(tokens.error) };
  try {
    const { data, error } = await getAuthClient().auth.setSession({
      access_token: tokens.accessToken,
      refresh_token: tokens.refreshToken,
    });
    if (error) return { session: null, error };
    if (!data.session) return { session: null, error: new Error("Session not created - unknown error") };
    return { session: data.session, error: null };
  } catch (err) {
    return { session: null, error: err instanceof Error ? err : new Error(String(err)) };
  }
}
