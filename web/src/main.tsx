import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { initPlatform } from "./platform";
import { AUTH_STORAGE_KEY } from "./platform/authClient";
import { whenIdle } from "./shell/idle";
import { loadAppShell, Root } from "./app/Root";
import { createQueryClient } from "./shell/queryClient";
import { applyStoredTheme } from "./shell/theme/themes";
import "./index.css";

// Take the serve-mode token out of the address bar before anything else runs.
initPlatform();
applyStoredTheme();
// The web view's own context menu never opens; the application's menus still do.
document.addEventListener("contextmenu", (e) => e.preventDefault());
const queryClient = createQueryClient();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root queryClient={queryClient} />
  </StrictMode>,
);

// A stored session means the signed-in shell comes next: its module is fetched alongside the session
// check. Otherwise the sign-in screen comes first and the module is fetched once that screen is idle,
// so signing in does not wait for it either.
const preloadShell = () => void loadAppShell().catch(() => {});
if (hasStoredSession()) preloadShell();
else setTimeout(() => whenIdle(preloadShell, 2000), 1000);

function hasStoredSession(): boolean {
  try {
    return window.localStorage.getItem(AUTH_STORAGE_KEY) !== null;
  } catch {
    return false;
  }
}
