import { createContext, useCallback, useContext, useEffect, useState, type ReactNode } from "react";
import { getSetting, setSetting } from "../../data/settings";
import { WelcomeScreen } from "./WelcomeScreen";

interface OnboardingContextValue {
  userName: string | null;
  isLoading: boolean;
  setUserName: (name: string) => Promise<void>;
}

const OnboardingContext = createContext<OnboardingContextValue | null>(null);

const USER_NAME_KEY = "user_name";

/** Asks for the user's name once per installation, before anything else below it is shown. */
export function OnboardingProvider({ children }: { children: ReactNode }) {
  const [userName, setName] = useState<string | null>(null);
  const [isLoading, setIsLoading] = useState(true);

  useEffect(() => {
    let cancelled = false;
    getSetting(USER_NAME_KEY)
      .then((value) => {
        if (!cancelled && value) setName(value);
      })
      .catch((err) => console.error("Failed to check user name:", err))
      .finally(() => {
        if (!cancelled) setIsLoading(false);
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
  else if (!userName) content = <WelcomeScreen onSubmit={setUserName} />;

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
