import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { BrowserRouter } from "react-router-dom";
import { ScrapeProgressProvider } from "../shell/progress/ScrapeProgressProvider";
import { VoiceLabProgressProvider } from "../shell/progress/VoiceLabProgressProvider";
import { AuthGate, AuthLoading } from "../shell/auth/AuthGate";
import { AuthProvider } from "../shell/auth/AuthProvider";
import { OnboardingProvider } from "../shell/onboarding/OnboardingProvider";
import { ErrorBoundary } from "../shell/ErrorBoundary";
import { pageFromModule } from "../shell/pageModule";
import { ShellProbe } from "../shell/ShellProbe";
import { ToastProvider } from "../shell/toast/ToastProvider";
import { StartupUpdateGate } from "../shell/update/StartupUpdateGate";

// The signed-in shell (layout, Home with its board and markdown, the update banner) is a module of its
// own: the sign-in screen neither loads nor runs it. main.tsx starts fetching it early; until it is in,
// a signed-in start keeps showing the session check's "Loading..." screen.
const appShell = pageFromModule(() => import("./AppShell"), "AppShell");
export const loadAppShell = appShell.loadPage;
const AppShell = appShell.Page;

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
                        <ErrorBoundary>
                          <AppShell placeholder={<AuthLoading />} />
                        </ErrorBoundary>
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
