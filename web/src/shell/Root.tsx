import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { BrowserRouter } from "react-router-dom";
import { ScrapeProgressProvider } from "../data/ScrapeProgressProvider";
import { VoiceLabProgressProvider } from "../data/VoiceLabProgressProvider";
import { AppShell } from "./AppShell";
import { AuthGate } from "./auth/AuthGate";
import { AuthProvider } from "./auth/AuthProvider";
import { OnboardingProvider } from "./onboarding/OnboardingProvider";
import { ShellProbe } from "./ShellProbe";
import { ToastProvider } from "./toast/ToastProvider";
import { StartupUpdateGate } from "./update/StartupUpdateGate";

/**
 * The provider order is deliberate: nothing (sign-in included) exists before the start-up update
 * check ends; the name prompt comes before the sign-in screen.
 */
export function Root({ queryClient }: { queryClient: QueryClient }) {
  return (
    <>
      <ShellProbe />
      <StartupUpdateGate>
        <QueryClientProvider client={queryClient}>
          <BrowserRouter>
            <AuthProvider>
              <ToastProvider>
                <OnboardingProvider>
                  {/* Background work (scrapes, voice generation) outlives page changes and sign-in. */}
                  <ScrapeProgressProvider>
                    <VoiceLabProgressProvider>
                      <AuthGate>
                        <AppShell />
                      </AuthGate>
                    </VoiceLabProgressProvider>
                  </ScrapeProgressProvider>
                </OnboardingProvider>
              </ToastProvider>
            </AuthProvider>
          </BrowserRouter>
        </QueryClientProvider>
      </StartupUpdateGate>
    </>
  );
}
