import type { Session, User } from "@supabase/supabase-js";
import { useQueryClient } from "@tanstack/react-query";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ACCOUNT_KEYS, forgetKeys } from "../../data/queryKeys";
import { listen, type UnlistenFn, errorText } from "../../platform";
import { getAuthClient } from "../../platform/authClient";
import { CALLBACK_PREFIX, handleOAuthCallback } from "./callback";
import { endGoogleSignIn, isGoogleSignInPending } from "./pendingGoogleSignIn";
import {
  getStoredSession,
  serviceSignOut,
  setSessionPollCallback,
  stopSessionPolling,
} from "./session";

export interface AuthContextValue {
  user: User | null;
  session: Session | null;
  isLoading: boolean;
  isAuthenticated: boolean;
  signOut: () => Promise<void>;
}

const AuthContext = createContext<AuthContextValue | null>(null);

export const SAFETY_NET_INTERVAL_MS = 2000;
export const SAFETY_NET_THRESHOLD_MS = 8000;

declare global {
  interface Window {
    __processOAuthUrl?: (url: string) => Promise<void>;
  }
}

/**
 * Decides whether a deep link may sign the user in: only sign-in callbacks, and only while a
 * Google sign-in started in this window is waiting. The address itself is never logged (it
 * carries tokens).
 */
export function acceptsCallback(url: unknown): url is string {
  if (typeof url !== "string" || !url.startsWith(CALLBACK_PREFIX)) {
    console.log("[OAuth] Ignoring a link that is not a sign-in callback");
    return false;
  }
  if (!isGoogleSignInPending()) {
    console.warn("[OAuth] Ignoring a sign-in callback: no Google sign-in is waiting for one");
    return false;
  }
  return true;
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const [user, setUser] = useState<User | null>(null);
  const [session, setSession] = useState<Session | null>(null);
  const [isLoading, setIsLoadingState] = useState(true);
  const isLoadingRef = useRef(true);
  const loadingSince = useRef(Date.now());
  const initComplete = useRef(false);
  const queryClient = useQueryClient();
  const signedIn = useRef(false);

  const setIsLoading = useCallback((value: boolean) => {
    if (value && !isLoadingRef.current) loadingSince.current = Date.now();
    isLoadingRef.current = value;
    setIsLoadingState(value);
  }, []);

  const acceptSession = useCallback((next: Session | null) => {
    if (next?.user) {
      endGoogleSignIn();
      // What the service answered the last session (a refused token reads as an empty catalogue)
      // is not this one's: a new sign-in reads it afresh.
      if (!signedIn.current) forgetKeys(queryClient, ACCOUNT_KEYS);
      signedIn.current = true;
      setSession(next);
      setUser(next.user);
    } else {
      signedIn.current = false;
      setSession(null);
      setUser(null);
    }
  }, [queryClient]);

  const processOAuthUrl = useCallback(
    async (url: string) => {
      if (!acceptsCallback(url)) return;
      const { session: created, error } = await handleOAuthCallback(url);
      if (error) {
        console.error("[OAuth] Sign-in callback failed:", error.message);
        setIsLoading(false);
        return;
      }
      // The client's auth-state event that follows signs the user in.
      if (created?.user) endGoogleSignIn();
    },
    [setIsLoading],
  );

  useEffect(() => {
    let disposed = false;
    const unlisteners: UnlistenFn[] = [];

    // 1. Development only: a session handed over in the page's own address.
    if (import.meta.env.DEV && window.location.hash.includes("access_token")) {
      void handleOAuthCallback(window.location.href).then(() =>
        window.history.replaceState(null, "", window.location.pathname),
      );
    }
    if (import.meta.env.DEV) window.__processOAuthUrl = processOAuthUrl;

    // 2. Restore the stored session.
    const initAuth = async () => {
      setIsLoading(true);
      try {
        const { session: stored } = await getStoredSession();
        if (!disposed) acceptSession(stored?.user ? stored : null);
      } catch (err) {
        console.error("[Auth] Restoring the session failed:", errorText(err));
        if (!disposed) acceptSession(null);
      } finally {
        initComplete.current = true;
        if (!disposed) setIsLoading(false);
      }
    };
    void initAuth();

    // 3. Sessions found by the Google sign-in poll.
    setSessionPollCallback((polled) => {
      if (disposed) return;
      try {
        if (polled.user) acceptSession(polled);
      } finally {
        setIsLoading(false);
      }
    });

    // 4. Deep-link sources; one failing to register does not stop the other.
    listen<string>("deep-link-received", ({ payload }) => void processOAuthUrl(payload))
      .then((un) => (disposed ? un() : unlisteners.push(un)))
      .catch((err) => console.error("[Auth] Could not listen for deep links:", String(err)));
    listen<string[]>("deep-link://new-url", async ({ payload }) => {
      for (const url of Array.isArray(payload) ? payload : []) await processOAuthUrl(url);
    })
      .then((un) => (disposed ? un() : unlisteners.push(un)))
      .catch((err) => console.error("[Auth] Could not listen for deep-link URLs:", String(err)));

    // 5. Auth-state events, once the restore has decided.
    let unsubscribe: (() => void) | null = null;
    try {
      const { data } = getAuthClient().auth.onAuthStateChange((event, changed) => {
        if (!initComplete.current || disposed) return;
        if (event === "TOKEN_REFRESHED") {
          if (changed) setSession(changed);
        } else if (changed?.user) {
          acceptSession(changed);
        } else {
          acceptSession(null);
        }
        setIsLoading(false);
      });
      unsubscribe = () => data.subscription.unsubscribe();
    } catch (err) {
      console.error("[Auth] Could not subscribe to session changes:", errorText(err));
    }

    // 6. Safety net against a restore that never answers.
    const safetyNet = setInterval(() => {
      if (isLoadingRef.current && Date.now() - loadingSince.current > SAFETY_NET_THRESHOLD_MS) {
        setIsLoading(false);
      }
    }, SAFETY_NET_INTERVAL_MS);

    return () => {
      disposed = true;
      unsubscribe?.();
      unlisteners.forEach((un) => un());
      setSessionPollCallback(null);
      stopSessionPolling();
      clearInterval(safetyNet);
      if (window.__processOAuthUrl === processOAuthUrl) delete window.__processOAuthUrl;
    };
  }, [acceptSession, processOAuthUrl, setIsLoading]);

  const signOut = useCallback(async () => {
    await serviceSignOut();
    acceptSession(null);
  }, [acceptSession]);

  const value = useMemo<AuthContextValue>(
    () => ({ user, session, isLoading, isAuthenticated: !!user && !!session, signOut }),
    [user, session, isLoading, signOut],
  );

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used within an AuthProvider");
  return value;
}
