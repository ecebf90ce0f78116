import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { initPlatform } from "./platform";
import App from "./App";
import "./index.css";

// Take the serve-mode token out of the address bar before anything else runs.
initPlatform();
document.documentElement.classList.add("theme-loaded");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
