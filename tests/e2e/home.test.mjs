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
});
