import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { ipc } from "./lib/app.mjs";
import { fakePath, hasCommand, sqlExecute, sqlSelect, startFake, startSignedIn } from "./lib/researchSetup.mjs";

// Home: the assistant chat against the backend fake's relay (replies scripted one per request),
// conversations stored by the chat commands, and the to-do board on the real database.
const SHOTS = process.env.QUORVANTIS_SCREENSHOT_DIR ?? path.join(tmpdir(), "quorvantis-screenshots");

/** One relay answer in the shape of the model's reply. */
const relayReply = (text) => ({
  method: "POST",
  path: "/api/claude/chat",
  status: 200,
  content_type: "application/json",
  body: JSON.stringify({ content: [{ type: "text", text }] }),
  times: 1,
});

describe("home page", () => {
  let app;
  let browser;
  let backend;
  let skip = null;

  before(async () => {
    if (!fakePath("fake-backend")) {
      skip = "the backend fake is not built";
      return;
    }
    backend = await startFake("fake-backend");
    ({ app, browser, missing: skip } = await startSignedIn({ QUORVANTIS_BACKEND_URL: backend.origin }));
    if (!skip && !(await hasCommand(app, "chat_with_claude"))) skip = "chat_with_claude is not in this build yet";
    if (!skip) {
      await sqlExecute(app, "INSERT INTO channels (id, name, subscriber_count, archived) VALUES ('UCtracked', 'Tracked Cats', 1250000, 0)");
    }
    await mkdir(SHOTS, { recursive: true });
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    await backend?.stop();
  });

  const sessions = async () => (await ipc(app, "get_chat_sessions", {})).body;
  const relayBodies = async () =>
    (await backend.requests()).filter((r) => r.path === "/api/claude/chat").map((r) => JSON.parse(r.body));
  const taskTitles = async () => (await sqlSelect(app, "SELECT title FROM tasks ORDER BY id")).map((r) => r.title);

  async function waitFor(check, what) {
    const start = Date.now();
    for (;;) {
      if (await check()) return;
      if (Date.now() - start > 15000) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  it("chats, adds tasks, runs the clear dialogue and keeps named conversations", async (t) => {
    if (skip) return t.skip(skip);
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(app.url);
    await page.getByText("Hey, Ada").waitFor({ timeout: 20000 });
    const input = page.getByPlaceholder("Ask me anything or type /task to add a task...");
    await page.screenshot({ path: path.join(SHOTS, "home-welcome.png") });

    // A reply with a tasks block: the text is shown, the task lands on the board, the chat is named.
    await backend.script(relayReply('Task noted — anything else I can help with?\n<tasks>[{"title": "Film intro", "type": "today"}]</tasks>'));
    await backend.script(relayReply('"Weekly Plan"'));
    await input.fill("I need to film the intro tomorrow");
    await input.press("Enter");
    await page.getByText("Task noted — anything else I can help with?").waitFor();
    assert.equal(await page.getByText("<tasks>").count(), 0);
    await waitFor(async () => (await sessions())[0]?.name === "Weekly Plan", "the generated title");
    const [chat, title] = await relayBodies();
    assert.ok(chat.system.startsWith("You are Quorvantis AI"));
    assert.match(chat.system, /\[TRACKED CHANNELS\] \(1 total, showing top 1\):\n- Tracked Cats \| 1\.3M subs/);
    assert.deepEqual(chat.messages, [{ role: "user", content: "I need to film the intro tomorrow" }]);
    assert.match(title.messages[0].content, /^Based on this conversation exchange/);
    await waitFor(async () => (await taskTitles()).join() === "Film intro", "the task of the reply");

    // "/task" in capitals adds a task without asking the model.
    const reply = page.getByPlaceholder("Type a message or /task...");
    await reply.fill("/TASK Buy milk");
    await reply.press("Enter");
    await page.getByText('Done — added "Buy milk" to your to-do list.', { exact: false }).waitFor();
    assert.equal(await page.getByText("/task Buy milk").count(), 1);
    assert.deepEqual(await taskTitles(), ["Film intro", "Buy milk"]);
    assert.equal((await relayBodies()).length, 2);
    await page.screenshot({ path: path.join(SHOTS, "home-chat.png") });

    // The board shows both; coming back to the chat shows the welcome screen.
    await page.getByRole("tab", { name: "Work" }).click();
    await page.getByTestId("task-card").nth(1).waitFor();
    assert.deepEqual(await page.getByTestId("column-todo").locator(".task-card-title").allTextContents(), ["Buy milk", "Film intro"]);
    assert.equal(await page.getByText("Drag tasks here when done").count(), 1);
    await page.screenshot({ path: path.join(SHOTS, "home-work.png") });
    await page.getByRole("tab", { name: "Chat" }).click();
    await page.getByText("What can I help you with today?").waitFor();

    // The history reopens the conversation; the clear dialogue declines, then clears.
    await page.getByTitle("Chat history").click();
    const entry = page.getByTestId("history-entry").filter({ hasText: "Weekly Plan" });
    await entry.waitFor();
    assert.match(await entry.textContent(), /4 messages/);
    await page.screenshot({ path: path.join(SHOTS, "home-history.png") });
    await entry.click();
    const conversation = page.getByTestId("chat-messages");
    await conversation.getByText("I need to film the intro tomorrow").waitFor();
    assert.equal(await page.getByRole("tab", { name: "Work" }).count(), 1); // panel closed: the toggle is back

    await reply.fill("please clear my tasks");
    await reply.press("Enter");
    await page.getByText("Are you sure you want to clear all 2 tasks from your list? This cannot be undone.").waitFor();
    await page.getByRole("button", { name: "No, keep them" }).click();
    await page.getByText("No worries, your tasks are safe.", { exact: false }).waitFor();
    assert.deepEqual(await taskTitles(), ["Film intro", "Buy milk"]);

    await reply.fill("clear my tasks");
    await reply.press("Enter");
    await page.getByText("Are you sure you want to clear all 2 tasks", { exact: false }).last().waitFor();
    await reply.fill("no, don't clear them");
    await reply.press("Enter");
    await waitFor(async () => (await page.getByText("No worries, your tasks are safe.", { exact: false }).count()) === 2, "the second decline");
    assert.deepEqual(await taskTitles(), ["Film intro", "Buy milk"]);

    await reply.fill("clear my tasks");
    await reply.press("Enter");
    await waitFor(async () => (await page.getByText("Are you sure you want to clear all 2 tasks", { exact: false }).count()) === 3, "the third question");
    await reply.fill("yes");
    await reply.press("Enter");
    await page.getByText("Done — cleared 2 tasks from your list.", { exact: false }).waitFor();
    assert.equal(await page.getByText("Yes, clear it").count(), 1);
    assert.deepEqual(await taskTitles(), []);

    // A second conversation; pins and deletes in the history; a reload keeps what is stored.
    await page.getByRole("button", { name: "New chat" }).click({ force: true });
    await page.getByText("What can I help you with today?").waitFor();
    await backend.script(relayReply("Hello again!"));
    await backend.script(relayReply("Second Topic"));
    await input.fill("Second chat");
    await input.press("Enter");
    await page.getByText("Hello again!").waitFor();
    await waitFor(async () => (await sessions()).some((s) => s.name === "Second Topic"), "the second title");

    await page.getByTitle("Chat history").click();
    const names = () => page.getByTestId("history-entry").locator(".history-entry-name").allTextContents();
    await page.getByTestId("history-entry").nth(1).waitFor();
    assert.deepEqual(await names(), ["Second Topic", "Weekly Plan"]);
    const weekly = page.getByTestId("history-entry").filter({ hasText: "Weekly Plan" });
    await weekly.hover();
    await weekly.getByRole("button", { name: "Pin" }).click();
    await waitFor(async () => (await names())[0] === "Weekly Plan", "the pinned entry first");
    assert.equal(await weekly.getByLabel("Pinned").count(), 1);
    const second = page.getByTestId("history-entry").filter({ hasText: "Second Topic" });
    await second.hover();
    await second.getByRole("button", { name: "Delete" }).click();
    await page.getByText("What can I help you with today?").waitFor();
    await waitFor(async () => (await page.getByRole("complementary", { name: "Chat history" }).count()) === 0, "the panel to close");

    await page.reload();
    await page.getByText("Hey, Ada").waitFor({ timeout: 20000 });
    await page.getByTitle("Chat history").click();
    await page.getByTestId("history-entry").first().waitFor();
    assert.deepEqual(await names(), ["Weekly Plan"]);
    await page.getByTestId("history-entry").first().click();
    await page.getByText("Done — cleared 2 tasks from your list.", { exact: false }).waitFor();
  });
  /** Rectangles of the dock's "Home" tooltip (once shown) and of the chat's history button. */
  async function tooltipAndHistory(page) {
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Home" }).hover();
    const tooltip = page.locator(".dock__item", { hasText: "Home" }).locator(".dock__tooltip");
    await page.waitForFunction((el) => getComputedStyle(el).opacity === "1", await tooltip.elementHandle());
    const box = (locator) => locator.evaluate((el) => el.getBoundingClientRect().toJSON());
    return { tooltip: await box(tooltip), history: await box(page.getByTitle("Chat history")) };
  }
  const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

  it("shows a long reply whole, keeps bold in its sentence and the Home tooltip clear of the history button", async (t) => {
    if (skip) return t.skip(skip);
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1920, height: 1080 });
    await page.goto(app.url);
    const dock = page.getByRole("navigation", { name: "Main" });
    // the Scripts page's stylesheet, once loaded, stays in the document for every page
    await dock.getByRole("button", { name: "Scripts" }).click();
    await page.getByRole("heading", { name: "Scripts", level: 1 }).waitFor({ timeout: 15000 });
    await dock.getByRole("button", { name: "Home" }).click();
    await page.getByText("Hey, Ada").waitFor({ timeout: 20000 });
    const welcome = await tooltipAndHistory(page);
    assert.ok(!overlaps(welcome.tooltip, welcome.history), `tooltip ${JSON.stringify(welcome.tooltip)} covers ${JSON.stringify(welcome.history)}`);

    const niches = [1, 2, 3, 4, 5].map((n) => `**${n}. Niche ${n}**\nWhat niche ${n} is about, in one line.`).join("\n\n");
    await backend.script(relayReply(`Both **Crispy Lab** and **Orbit** grow.\n\n${niches}\n\nWant more?`));
    await backend.script(relayReply("Niches"));
    const input = page.getByPlaceholder("Ask me anything or type /task to add a task...");
    await input.fill("Which niches?");
    await input.press("Enter");
    await page.getByText("Want more?").waitFor();
    await page.screenshot({ path: path.join(SHOTS, "home-long-reply.png") });

    const reply = await page.getByTestId("message-assistant").locator(".chat-bubble").evaluate((bubble) => {
      const sentence = [...bubble.querySelectorAll("p")].find((p) => p.textContent.startsWith("Both"));
      const lineHeight = parseFloat(getComputedStyle(sentence).lineHeight);
      const heading = [...bubble.querySelectorAll("strong")].find((s) => s.textContent === "5. Niche 5");
      return {
        whole: bubble.scrollHeight <= bubble.clientHeight,
        lastNicheShown: heading.getBoundingClientRect().bottom <= bubble.getBoundingClientRect().bottom,
        sentenceLines: Math.round(sentence.getBoundingClientRect().height / lineHeight),
        boldInline: [...sentence.querySelectorAll("strong")].map((s) => getComputedStyle(s).display),
        headingLine: getComputedStyle(heading).display,
      };
    });
    assert.deepEqual(reply, { whole: true, lastNicheShown: true, sentenceLines: 1, boldInline: ["inline", "inline"], headingLine: "block" });

    const conversation = await tooltipAndHistory(page);
    assert.ok(!overlaps(conversation.tooltip, conversation.history), "the tooltip covers the history button in the conversation");
    await page.close();
  });

  it("clears the ambient layer when Sakura gives way to Void, also after a reload", async (t) => {
    if (skip) return t.skip(skip);
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(app.url);
    const dock = page.getByRole("navigation", { name: "Main" });
    await dock.waitFor({ timeout: 15000 });
    const drawnPixels = () =>
      page.evaluate(() => {
        const canvas = document.querySelector('[data-testid="ambient-overlay"]');
        if (!canvas || canvas.width === 0) return 0;
        const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
        let drawn = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) drawn += 1;
        return drawn;
      });
    const afterFrames = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

    await dock.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Appearance" }).click();
    await page.getByRole("button", { name: /Sakura Day/ }).click();
    await page.waitForFunction(() => {
      const canvas = document.querySelector('[data-testid="ambient-overlay"]');
      const data = canvas?.width ? canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data : [];
      return data.some((v, i) => i % 4 === 3 && v !== 0);
    });
    await page.getByRole("button", { name: /^Void/ }).click();
    await afterFrames();
    assert.equal(await drawnPixels(), 0, "petals stay on the canvas under Void");
    await dock.getByRole("button", { name: "Home" }).click();
    await page.getByText("Hey, Ada").waitFor({ timeout: 20000 });
    await afterFrames();
    assert.equal(await drawnPixels(), 0);

    await page.reload();
    await page.getByText("Hey, Ada").waitFor({ timeout: 20000 });
    await afterFrames();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "void");
    assert.equal(await drawnPixels(), 0);
    await page.screenshot({ path: path.join(SHOTS, "home-void-after-sakura.png") });
    await page.close();
  });
});
