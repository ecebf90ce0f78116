import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { initPlatform } from "./platform";
import { Root } from "./shell/Root";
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
