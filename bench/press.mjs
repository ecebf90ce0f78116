// Where a timed press lands. Playwright's checks before a locator's click (visible, stable over two
// frames, hit target) take tens of milliseconds the user never waits for, so they run before the clock
// starts, and the timed press is a bare mouse click at the point found here.
export async function pressPoint(locator) {
  await locator.click({ trial: true });
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}
