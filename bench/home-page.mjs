// Home page figures in Debian's Chromium against `quorvantis --serve` (no outside service is needed):
// opening a stored conversation of 500 messages from the history panel until the page is idle, and
// one drag on a board of 200 cards until every card's position is stored. Figures go to stdout.
import { pressPoint } from "./press.mjs";
import { ipc } from "../tests/e2e/lib/app.mjs";
import { sqlExecute, sqlSelect, startSignedIn } from "../tests/e2e/lib/researchSetup.mjs";

const MESSAGES = 500;
const CARDS = 200;

/** Resolves once the page's main thread has had an idle period after two frames. */
const settled = (page) =>
  page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => requestIdleCallback(() => resolve(), { timeout: 5000 })))),
  );

async function seed(app) {
  const created = await ipc(app, "create_chat_session", { name: "Long conversation" });
  if (created.status !== 200) throw new Error(`create_chat_session: ${JSON.stringify(created.body)}`);
  const messages = Array.from({ length: MESSAGES }, (_, i) => ({
    role: i % 2 ? "assistant" : "user",
    content: i % 2 ? `**Point ${i}**\n\n- first idea for the script\n- second idea with a [link](https://example.com/${i})\n\nA closing sentence of the reply.` : `Question number ${i} about my channel?`,
    timestamp: "2026-01-01 10:00:00",
  }));
  await sqlExecute(app, "UPDATE chat_sessions SET messages_json = ? WHERE id = ?", [JSON.stringify(messages), created.body]);
  await sqlExecute(
    app,
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${CARDS})
     INSERT INTO tasks (title, type) SELECT printf('Card %03d', i), 'ongoing' FROM n`,
  );
}

async function main() {
  const { app, browser, missing } = await startSignedIn();
  try {
    if (missing) {
      console.log(`home-page: skipped (${missing})`);
      return;
    }
    await seed(app);
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(app.url);
    await page.getByText("What can I help you with today?").waitFor({ timeout: 20000 });
    await settled(page);

    await page.getByTitle("Chat history").click();
    const entry = page.getByTestId("history-entry").first();
    await entry.waitFor();
    // Waits out the panel's slide-in (the click's own checks), which is not the opening's time.
    const at = await pressPoint(entry);
    let t0 = performance.now();
    await page.mouse.click(at.x, at.y);
    // The newest reply, shown formatted at the end of the view.
    // Checked every frame: the locator's polling backs off to 100 ms steps, coarser than the figure.
    await page.waitForFunction(
      (text) => [...document.querySelectorAll(".chat-message strong")].at(-1)?.textContent === text,
      `Point ${MESSAGES - 1}`,
      { polling: "raf", timeout: 60000 },
    );
    await settled(page);
    console.log(`table: Opening a ${MESSAGES}-message conversation: interactive after ${(performance.now() - t0).toFixed(0)} ms`);

    // Scrolling up a screen at a time until the first message is shown.
    t0 = performance.now();
    let screens = 0;
    const firstMessage = page.getByTestId("chat-messages").getByText("Question number 0 about my channel?", { exact: true });
    while ((await firstMessage.count()) === 0) {
      if (performance.now() - t0 > 60000) throw new Error("the first message was not reached within a minute");
      await page.getByTestId("chat-messages").evaluate((el) => el.scrollBy(0, -el.clientHeight));
      await settled(page);
      screens++;
    }
    console.log(`Scrolling up to its first message: ${screens} screens in ${(performance.now() - t0).toFixed(0)} ms`);

    await page.getByRole("tab", { name: "Work" }).click();
    const cards = page.getByTestId("task-card");
    await cards.nth(CARDS - 1).waitFor({ timeout: 60000 });
    await settled(page);
    const first = await cards.nth(0).boundingBox();
    const second = await cards.nth(3).boundingBox();
    const movedTitle = await cards.nth(3).locator(".task-card-title").textContent();
    await page.mouse.move(second.x + 40, second.y + second.height / 2);
    await page.mouse.down();
    for (let step = 1; step <= 10; step++) {
      await page.mouse.move(second.x + 40, second.y + second.height / 2 - ((second.y - first.y + 10) * step) / 10);
    }
    t0 = performance.now();
    // Shown and stored are timed side by side from the drop: the positions are written before the
    // board re-renders, so waiting for the card first would add the render to the write's figure.
    const stored = (async () => {
      for (;;) {
        const [row] = await sqlSelect(app, "SELECT COUNT(*) AS n FROM tasks WHERE position IS NOT NULL");
        const [top] = await sqlSelect(app, "SELECT title FROM tasks WHERE position = 0");
        if (row.n === CARDS && top?.title === movedTitle) return performance.now() - t0;
        if (performance.now() - t0 > 60000) throw new Error("the drag's writes were not stored within a minute");
        await new Promise((r) => setTimeout(r, 5));
      }
    })();
    await page.mouse.up();
    await page.waitForFunction((title) => document.querySelector('[data-testid="task-card"] .task-card-title')?.textContent === title, movedTitle, {
      polling: "raf",
    });
    const shownMs = performance.now() - t0;
    const storedMs = await stored;
    console.log(
      `table: A drag on a ${CARDS}-card board: shown after ${shownMs.toFixed(0)} ms, all ${CARDS} positions stored after ${storedMs.toFixed(0)} ms`,
    );
  } finally {
    await browser.close();
    await app.stop();
  }
}

main().catch((err) => {
  console.error(`[bench] home-page failed: ${err.stack ?? err}`);
  process.exit(1);
});
