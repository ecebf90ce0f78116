export const THEME_STORAGE_KEY = "quorvantis-theme";
export const AMBIENT_STORAGE_KEY = "quorvantis-ambient";
export const DEFAULT_THEME = "void";

export interface ThemeInfo {
  id: string;
  name: string;
  description: string;
  background: string;
  accent: string;
  text: string;
}

export const THEMES: readonly ThemeInfo[] = [
  { id: "void", name: "Void", description: "Pure black minimalism", background: "#0a0a0a", accent: "#ffffff", text: "#f0f0f0" },
  { id: "sakura", name: "Sakura Day", description: "Soft pink warmth", background: "#f0d8e0", accent: "#f0527a", text: "#2d1a1f" },
  { id: "obsidian-rain", name: "Obsidian Rain", description: "Rain streaks on glass", background: "#080808", accent: "#c8c8c8", text: "#e8e8e8" },
  { id: "golden-hour", name: "Golden Hour", description: "Warm amber glow", background: "#1a0f00", accent: "#f0a500", text: "#f5e6c8" },
  { id: "midnight-tokyo", name: "Midnight Tokyo", description: "Neon city bokeh", background: "#05071a", accent: "#9b5de5", text: "#e8eaf8" },
  { id: "deep-ocean", name: "Deep Ocean", description: "Bioluminescent depths", background: "#020d18", accent: "#00b4a0", text: "#c8e8f0" },
  { id: "ember", name: "Ember", description: "Glowing fire sparks", background: "#0a0a0a", accent: "#e85d04", text: "#f0e6d8" },
  { id: "celestial", name: "Celestial", description: "Midnight blue and gold", background: "#080c1a", accent: "#c9a84c", text: "#e8eaf8" },
];

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch (err) {
    console.error(`[Theme] Could not store ${key}:`, err);
  }
}

export function getStoredTheme(): string {
  return readStorage(THEME_STORAGE_KEY) || DEFAULT_THEME;
}

function applyThemeAttributes(id: string, root: HTMLElement): void {
  root.classList.remove("theme-sakura");
  if (id === "sakura") root.classList.add("theme-sakura");
  root.setAttribute("data-theme", id);
}

/**
 * At start: the stored theme (an unknown id is kept as it is; no variables match it, so the
 * default colours apply), then "theme-loaded" lifts the page's dark placeholder background.
 */
export function applyStoredTheme(root: HTMLElement = document.documentElement): string {
  const id = getStoredTheme();
  applyThemeAttributes(id, root);
  root.classList.add("theme-loaded");
  return id;
}

export function switchTheme(id: string, root: HTMLElement = document.documentElement): void {
  applyThemeAttributes(id, root);
  writeStorage(THEME_STORAGE_KEY, id);
  window.dispatchEvent(new Event("themechange"));
}

export function isAmbientEnabled(): boolean {
  return readStorage(AMBIENT_STORAGE_KEY) !== "false";
}

export function setAmbientEnabled(enabled: boolean): void {
  writeStorage(AMBIENT_STORAGE_KEY, enabled ? "true" : "false");
  window.dispatchEvent(new StorageEvent("storage", { key: AMBIENT_STORAGE_KEY, newValue: String(enabled) }));
}

/** The theme the root element currently shows; the class "theme-sakura" alone counts as sakura. */
export function currentThemeOf(root: HTMLElement = document.documentElement): string | null {
  if (root.classList.contains("theme-sakura")) return "sakura";
  return root.getAttribute("data-theme");
}
