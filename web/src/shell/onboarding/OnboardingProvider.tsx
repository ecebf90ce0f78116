import { createContext, useCallback, useContext, useEffect, useState, type ReactNode } from "react";
import { getSetting, setSetting } from "../../data/settings";
import type { WelcomeScreen as WelcomeScreenComponent } from "./WelcomeScreen";

interface OnboardingContextValue {
  userName: string | null;
  isLoading: boolean;
  setUserName: (name: string) => Promise<void>;
}

const OnboardingContext = createContext<OnboardingContextValue | null>(null);

const USER_NAME_KEY = "user_name";

// The name prompt (and the animation library it uses) is shown once per installation: its module is
// fetched only when the prompt is due, while the check's pulse is still showing.
let WelcomeScreen: typeof WelcomeScreenComponent | null = null;
async function loadWelcomeScreen(): Promise<void> {
  WelcomeScreen ??= (await import("./WelcomeScreen")).WelcomeScreen;
}

/** Asks for the user's name once per installation, before anything else below it is shown. */
export function OnboardingProvider({ children }: { children: ReactNode }) {
  const [userName, setName] = useState<string | null>(null);
  const [isLoading, setIsLoading] = useState(true);

  useEffect(() => {
    let cancelled = false;
    getSetting(USER_NAME_KEY)
      .then(
        (value) => value,
        (err: unknown) => {
          console.error("Failed to check user name:", err);
          return null;
        },
      )
      .then(async (value) => {
        if (!value) await loadWelcomeScreen().catch((err) => console.error("Failed to load the name prompt:", err));
        if (cancelled) return;
        if (value) setName(value);
        setIsLoading(false);
      });
    return () => {
      cancelled = true;
    };
  }, []);

  const setUserName = useCallback(async (name: string) => {
    await setSetting(USER_NAME_KEY, name);
    setName(name);
  }, []);

  const value = { userName, isLoading, setUserName };
  let content: ReactNode = children;
  if (isLoading) content = <div className="onboarding-pulse" data-testid="onboarding-loading" />;
  else if (!userName) content = WelcomeScreen ? <WelcomeScreen onSubmit={setUserName} /> : null;

  return <OnboardingContext.Provider value={value}>{content}</OnboardingContext.Provider>;
}

export function useOnboarding(): OnboardingContextValue {
  const value = useContext(OnboardingContext);
  if (!value) throw new Error("useOnboarding must be used within an OnboardingProvider");
  return value;
}

export function useUserName(): string | null {
  return useOnboarding().userName;
}
