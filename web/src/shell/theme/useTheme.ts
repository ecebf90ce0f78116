import { useSyncExternalStore } from "react";
import { currentThemeOf } from "./themes";

function subscribe(onChange: () => void): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "class"] });
  return () => observer.disconnect();
}

/** The theme the page shows, as currentThemeOf reads it; the component renders again when it changes. */
export function useTheme(): string | null {
  return useSyncExternalStore(subscribe, () => currentThemeOf());
}
