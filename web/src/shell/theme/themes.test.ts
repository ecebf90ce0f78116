import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  AMBIENT_STORAGE_KEY,
  applyStoredTheme,
  currentThemeOf,
  isAmbientEnabled,
  setAmbientEnabled,
  switchTheme,
  THEME_STORAGE_KEY,
} from "./themes";

const root = document.documentElement;

beforeEach(() => {
  localStorage.clear();
  root.removeAttribute("data-theme");
  root.className = "";
});

describe("themes", () => {
  it("starts with void when nothing is stored and marks the theme as loaded", () => {
    expect(applyStoredTheme()).toBe("void");
    expect(root.getAttribute("data-theme")).toBe("void");
    expect(root.classList.contains("theme-loaded")).toBe(true);
  });

  it("keeps an unknown stored id as it is (the default colours then apply)", () => {
    localStorage.setItem(THEME_STORAGE_KEY, "neon-nonsense");
    applyStoredTheme();
    expect(root.getAttribute("data-theme")).toBe("neon-nonsense");
    expect(root.classList.contains("theme-sakura")).toBe(false);
  });

  it("switching stores the id, tells listeners and moves the sakura class", () => {
    const changes = vi.fn();
    window.addEventListener("themechange", changes);
    switchTheme("sakura");
    expect(root.classList.contains("theme-sakura")).toBe(true);
    switchTheme("ember");
    expect(root.classList.contains("theme-sakura")).toBe(false);
    expect(root.getAttribute("data-theme")).toBe("ember");
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("ember");
    expect(changes).toHaveBeenCalledTimes(2);
    window.removeEventListener("themechange", changes);

    localStorage.setItem(THEME_STORAGE_KEY, "sakura");
    applyStoredTheme();
    expect(root.classList.contains("theme-sakura")).toBe(true);
    root.setAttribute("data-theme", "void");
    expect(currentThemeOf()).toBe("sakura"); // the class alone counts
  });

  it("ambient effects are on unless stored as false, and switching notifies through storage", () => {
    expect(isAmbientEnabled()).toBe(true);
    const seen: (string | null)[] = [];
    const onStorage = (e: StorageEvent) => seen.push(e.key);
    window.addEventListener("storage", onStorage);
    setAmbientEnabled(false);
    expect(localStorage.getItem(AMBIENT_STORAGE_KEY)).toBe("false");
    expect(isAmbientEnabled()).toBe(false);
    setAmbientEnabled(true);
    expect(isAmbientEnabled()).toBe(true);
    expect(seen).toEqual([AMBIENT_STORAGE_KEY, AMBIENT_STORAGE_KEY]);
    window.removeEventListener("storage", onStorage);
  });
});
