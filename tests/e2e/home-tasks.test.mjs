import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { sqlExecute, sqlSelect, startSignedIn } from "./lib/researchSetup.mjs";

// "Today" on the board is the page's local day. The native side runs in UTC here while the page runs
// in other zones (serve mode in a browser elsewhere): creation times are stored as UTC text and the
// page bounds its own local day with them.
const utc = (d) => d.toISOString().slice(0, 19).replace("T", " ");

describe("the board's local day", () => {
  let app;
  let browser;
  let missing = null;

  before(async () => {
    ({ app, browser, missing } = await startSignedIn({ TZ: "UTC" }));
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  const cases = [
    // Los Angeles (UTC-7 in June): 23:30 on 10 June is 06:30 UTC on 11 June.
    {
      zone: "America/Los_Angeles",
      lateLocal: "2026-06-10T23:30:00-07:00",
      before: "2026-06-10T23:50:00-07:00",
      after: "2026-06-11T00:00:30-07:00",
      yesterday: "2026-06-09T12:00:00-07:00",
    },
    // Auckland (UTC+12 in June): 07:30 on 10 June is 19:30 UTC on 9 June.
    {
      zone: "Pacific/Auckland",
      lateLocal: "2026-06-10T07:30:00+12:00",
      before: "2026-06-10T23:59:00+12:00",
      after: "2026-06-11T00:00:30+12:00",
      yesterday: "2026-06-09T22:00:00+12:00",
    },
  ];

  for (const c of cases) {
    it(`lists a one-time task until local midnight in ${c.zone}`, async (t) => {
      if (missing) return t.skip(missing);
      await sqlExecute(app, "DELETE FROM tasks");
      await sqlExecute(app, "INSERT INTO tasks (title, type, created_at) VALUES ('today-task', 'today', ?), ('old-task', 'today', ?), ('habit', 'ongoing', ?)", [
        utc(new Date(c.lateLocal)),
        utc(new Date(c.yesterday)),
        utc(new Date(c.yesterday)),
      ]);
      const page = await browser.newPage();
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("Emulation.setTimezoneOverride", { timezoneId: c.zone });
      await page.clock.setFixedTime(new Date(c.before));
      await page.goto(app.url);
      await page.getByRole("tab", { name: "Work" }).click({ timeout: 20000 });
      const todo = page.getByTestId("column-todo").locator(".task-card-title");
      await todo.nth(1).waitFor();
      assert.deepEqual((await todo.allTextContents()).sort(), ["habit", "today-task"]);
      // Yesterday's one-time task went when the view opened.
      assert.deepEqual((await sqlSelect(app, "SELECT title FROM tasks ORDER BY title")).map((r) => r.title), ["habit", "today-task"]);

      await page.clock.setFixedTime(new Date(c.after));
      await page.getByRole("tab", { name: "Chat" }).click();
      await page.getByRole("tab", { name: "Work" }).click();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="column-todo"] .task-card-title').length === 1);
      assert.deepEqual(await todo.allTextContents(), ["habit"]);
      assert.deepEqual((await sqlSelect(app, "SELECT title FROM tasks")).map((r) => r.title), ["habit"]);
      await page.close();
    });
  }
});
