// Waits timed by the page benchmarks. A locator's wait looks again after 20, 50, 100, 100 and then
// every 500 ms, so a figure taken after one would also hold the time until Playwright next looked
// (up to half a second). These look inside the page on every animation frame instead.

/** Page side: the `count`-th element matching `selector` (and holding `text`, when given) is visible. */
function nthVisible({ selector, count, text }) {
  const normal = (s) => s.replace(/\s+/g, " ").trim().toLowerCase();
  let matching = [...document.querySelectorAll(selector)];
  if (text) matching = matching.filter((el) => normal(el.textContent ?? "").includes(normal(text)));
  const el = matching[count - 1];
  if (!el) return false;
  // visible as Playwright counts it: a box of some size, not hidden by style
  if (typeof el.checkVisibility === "function" && !el.checkVisibility()) return false;
  const box = el.getBoundingClientRect();
  return box.width > 0 && box.height > 0 && getComputedStyle(el).visibility === "visible";
}

/**
 * Resolves once the `count`-th element matching `selector` (and holding `text`, when given) is
 * visible: what `locator(selector).filter({ hasText: text }).nth(count - 1).waitFor()` waits for.
 */
export const visibleCount = (page, selector, { count = 1, text = "", timeout = 60000 } = {}) =>
  page.waitForFunction(nthVisible, { selector, count, text }, { timeout });
