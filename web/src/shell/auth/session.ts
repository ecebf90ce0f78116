import type { AuthError, Session } from "@supabase/supabase-js";
import { opener } from "../../platform";
import { getAuthClient, websiteUrl } from "../../platform/authClient";
import { beginGoogleSignIn } from "./pendingGoogleSignIn";

export const POLL_INTERVAL_MS = 1000;
export const POLL_MAX_TICKS = 60;

type PollCallback = ((session: Session) => void) | null;

let stopCurrentPoll: (() => void) | null = null;
let pollCallback: PollCallback = null;

export function setSessionPollCallback(callback: PollCallback): void {
  pollCallback = callback;
}

export function stopSessionPolling(): void {
  stopCurrentPoll?.();
  stopCurrentPoll = null;
}

/** Asks the client for its session every second, at most 60 times, until one with a user exists. */
export function startSessionPolling(): void {
  stopSessionPolling();
  let ticks = 0;
  let active = true;
  const timer = setInterval(async () => {
    ticks += 1;
    if (ticks >= POLL_MAX_TICKS) clearInterval(timer);
    try {
      const { data } = await getAuthClient().auth.getSession();
      if (active && data.session?.user) {
        stop();
        pollCallback?.(data.session);
      }
    } catch {
      // a failed tick is retried on the next one
    }
    if (ticks >= POLL_MAX_TICKS) stop();
  }, POLL_INTERVAL_MS);
  const stop = () => {
    active = false;
    clearInterval(timer);
    if (stopCurrentPoll === stop) stopCurrentPoll = null;
  };
  stopCurrentPoll = stop;
}

export async function signInWithGoogle() {
  const { data, error } = await getAuthClient().auth.signInWithOAuth({
    provider: "google",
    options: {
      redirectTo: `${websiteUrl()}/auth/app-callback`,
      skipBrowserRedirect: true,
      queryParams: { access_type: "offline", prompt: "consent" },
    },
  });
  if (data?.url) {
    await opener.openUrl(data.url);
    // Only a sign-in that really reached the browser may be answered by a callback.
    beginGoogleSignIn();
    startSessionPolling();
  }
  return { data, error };
}

export function signInWithEmail(email: string, password: string) {
  return getAuthClient().auth.signInWithPassword({ email, password });
}

export function signUpWithEmail(email: string, password: string) {
  return getAuthClient().auth.signUp({ email, password });
}

export async function serviceSignOut(): Promise<{ error: AuthError | Error | null }> {
  try {
    const { error } = await getAuthClient().auth.signOut();
    return { error };
  } catch (err) {
    return { error: err instanceof Error ? err : new Error(String(err)) };
  }
}

export async function changePassword(
  currentPassword: string,
  newPassword: string,
  email: string,
): Promise<{ error: Error | null }> {
  const client = getAuthClient();
  const { error: signInError } = await client.auth.signInWithPassword({
    email,
    password: currentPassword,
  });
  if (signInError) return { error: new Error("Current password is incorrect") };
  const { error } = await client.auth.updateUser({ password: newPassword });
  return { error: error ?? null };
}

export async function getStoredSession() {
  const { data, error } = await getAuthClient().auth.getSession();
  return { session: data.session, error };
}
