import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { hasCommand, sqlExecute, sqlSelect, startFake, startSignedIn } from "./lib/researchSetup.mjs";

// The Scripts page against the real program in serve mode: scripts are seeded through the SQL
// plugin, the maker's backend (its Claude relay) is the loopback fake with scripted replies.

const SPACE = { id: "UCspaceShorts000000000001", name: "Astro Shorts" };
const COOK = { id: "UCcookShorts0000000000001", name: "Quick Kitchen" };
const TEXTS = [
  "The moon drifts away every year. Nobody notices it. But it matters. Tides depend on it. Here is why.",
  "Mars has the tallest volcano. It is three times Everest. [Music] Scientists still argue about it.",
  "Saturn could float in water. Its density is that low. Rings are mostly ice.",
  "Venus spins backwards. A day there is longer than a year.",
  "Jupiter protects Earth. Its gravity catches comets.",
];

/** Puts a category with one channel and its batches (oldest first) into the database. */
async function seedCategory(app, name, channel, batches) {
  const category = (await sqlExecute(app, "INSERT INTO categories (name, color, archived) VALUES (?, ?, 0)", [name, "#2979FF"])).lastInsertId;
  await sqlExecute(app, "INSERT INTO channels (id, name, subscriber_count, total_views, archived) VALUES (?, ?, 12000, 500000, 0)", [channel.id, channel.name]);
  await sqlExecute(app, "INSERT INTO channel_categories (channel_id, category_id) VALUES (?, ?)", [channel.id, category]);
  const jobs = [];
  for (const [i, batch] of batches.entries()) {
    const job = (
      await sqlExecute(app, "INSERT INTO script_jobs (channel_id, channel_name, category_id, created_at, archived) VALUES (?, ?, ?, ?, ?)", [
        channel.id,
        channel.name,
        category,
        `2026-12-0${i + 1} 10:00:00`,
        batch.archived ? 1 : 0,
      ])
    ).lastInsertId;
    jobs.push(job);
    for (const [k, s] of batch.scripts.entries()) {
      await sqlExecute(
        app,
        "INSERT INTO scripts (job_id, video_id, title, text, word_count, status, archived) VALUES (?, ?, ?, ?, ?, 'scraped', ?)",
        [job, `${channel.id.slice(2, 6)}${i}${k}`, s.title, s.text, s.text.split(/\s+/).length, batch.archived ? 1 : 0],
      );
    }
  }
  return { category, jobs };
}

const SHOTS = process.env.QUORVANTIS_SCREENSHOT_DIR ?? path.join(tmpdir(), "quorvantis-screenshots");

const claudeReply = (text) => JSON.stringify({ id: "msg", type: "message", content: [{ type: "text", text }] });

describe("Scripts page", () => {
  let app;
  let browser;
  let backend;
  let missing = null;
  let noAi = null;
  let space;
  let cook;

  before(async () => {
    await mkdir(SHOTS, { recursive: true });
    backend = await startFake("fake-backend");
    ({ app, browser, missing } = await startSignedIn({ QUORVANTIS_BACKEND_URL: backend.origin }));
    if (missing) return;
    space = await seedCategory(app, "Space", SPACE, [
      { scripts: TEXTS.slice(0, 3).map((text, i) => ({ title: `Space fact ${i + 1}`, text })) },
      { scripts: TEXTS.slice(3).map((text, i) => ({ title: `Planet story ${i + 1}`, text })) },
      { archived: true, scripts: [{ title: "Old one", text: "An old archived script." }, { title: "Old two", text: "Another." }] },
    ]);
    cook = await seedCategory(app, "Cooking", COOK, [
      { scripts: ["Salt your pasta water well. It should taste like the sea.", "Rest the steak. Five minutes is enough.", "Toast the spices first."].map((text, i) => ({ title: `Kitchen tip ${i + 1}`, text })) },
    ]);
    for (const command of ["rewrite_with_claude", "generate_ideas_with_claude", "generate_style_profile"]) {
      if (!noAi && !(await hasCommand(app, command))) noAi = `the command ${command} is not in this build yet`;
    }
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    await backend?.stop();
  });

  async function openScripts(path = "/scripts") {
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(app.url);
    await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 15000 });
    await page.evaluate((to) => {
      history.pushState(null, "", to);
      dispatchEvent(new PopStateEvent("popstate"));
    }, path);
    await page.getByRole("heading", { name: "Scripts", level: 1 }).waitFor({ timeout: 15000 });
    return page;
  }

  async function openCategory(page, name) {
    await page.getByTestId("category-card").filter({ hasText: name }).click();
    await page.getByRole("heading", { name, level: 2 }).waitFor();
    await page.getByTestId("script-card").first().waitFor();
  }

  /** Records what the page hands to VoiceLab (the VoiceLab page takes the key away when it opens). */
  const watchHandover = (page) =>
    page.evaluate(() => {
      const set = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key, value) {
        if (key === "voicelab_script") window.__handedOver = value;
        return set.call(this, key, value);
      };
    });

  it("searches a category, selects with Ctrl and Shift and archives the selection", async (t) => {
    if (missing) return t.skip(missing);
    const page = await openScripts();
    assert.equal(await page.evaluate(() => typeof window.clearAllScriptData + typeof window.resetAppData), "undefinedundefined");
    await openCategory(page, "Space");
    assert.equal(await page.getByTestId("script-card").count(), 5);

    await page.getByPlaceholder("Search scripts...").fill("EVEREST");
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="script-card"]').length === 1);
    await page.getByText("1 script", { exact: true }).waitFor();
    await page.getByPlaceholder("Search scripts...").fill("");
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="script-card"]').length === 5);

    // newest batch first: Planet story 1, 2, then Space fact 1, 2, 3
    const cards = page.getByTestId("script-card");
    await cards.nth(3).click({ modifiers: ["Shift"] });
    assert.equal(await page.locator(".script-card--selected").count(), 0);
    await cards.nth(1).click({ modifiers: ["Control"] });
    await cards.nth(3).click({ modifiers: ["Shift"] });
    await page.getByText("3 selected", { exact: true }).waitFor();
    await page.getByText("3 scripts selected").waitFor();
    // with Ctrl held a card's copy button selects instead of copying
    await cards.nth(0).getByRole("button", { name: "Copy script" }).click({ modifiers: ["Control"] });
    await page.getByText("4 selected", { exact: true }).waitFor();
    await cards.nth(0).click({ modifiers: ["Control"] });

    await page.getByRole("toolbar", { name: "Selection" }).getByRole("button", { name: "Archive" }).click();
    const dialog = page.getByRole("dialog", { name: "Archive Scripts" });
    await dialog.getByText("Archive 3 selected scripts?").waitFor();
    await dialog.getByRole("button", { name: "Archive" }).click();
    await page.getByText("Archived 3 scripts").waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="script-card"]').length === 2);

    const archived = await sqlSelect(app, "SELECT title FROM scripts WHERE archived = 1 AND job_id IN (?, ?) ORDER BY title", space.jobs.slice(0, 2));
    assert.deepEqual(archived.map((r) => r.title), ["Planet story 2", "Space fact 1", "Space fact 2"]);
    await page.close();
  });

  it("restores an archived batch with its scripts", async (t) => {
    if (missing) return t.skip(missing);
    const page = await openScripts();
    await page.getByRole("button", { name: "Archive" }).click();
    await page.getByText("Viewing archived scripts").waitFor();
    const row = page.getByTestId("archived-job").filter({ hasText: SPACE.name });
    await row.getByText("2 scripts · Dec 3, 2026").waitFor();
    await row.getByRole("button", { name: "Restore" }).click();
    await page.getByText(`Restored scripts from ${SPACE.name}`).waitFor();
    await page.getByText("No archived scripts").waitFor();
    const job = await sqlSelect(app, "SELECT j.archived, SUM(s.archived) AS archived_scripts FROM script_jobs j JOIN scripts s ON s.job_id = j.id WHERE j.id = ?", [space.jobs[2]]);
    assert.deepEqual(job, [{ archived: 0, archived_scripts: 0 }]);
    await page.close();
  });

  it("Send Anyway hands the formatted text to VoiceLab and records it", async (t) => {
    if (missing) return t.skip(missing);
    const page = await openScripts();
    await watchHandover(page);
    await openCategory(page, "Cooking");
    const card = page.getByTestId("script-card").filter({ hasText: "Kitchen tip 1" });
    await card.getByRole("button", { name: "Send to VoiceLab" }).click();
    const dialog = page.getByRole("dialog", { name: "Not Rewritten" });
    await dialog.getByRole("button", { name: "Send Anyway" }).click();
    await page.waitForURL(/\/voicelab$/);
    assert.equal(await page.evaluate(() => window.__handedOver), "Salt your pasta water well. It should taste like the sea.");
    assert.deepEqual(await sqlSelect(app, "SELECT status FROM scripts WHERE title = 'Kitchen tip 1'"), [{ status: "sent_to_voicelab" }]);
    assert.deepEqual(await sqlSelect(app, "SELECT activity_type, description, category_id, script_count FROM activity_log WHERE activity_type = 'voicelab'"), [
      { activity_type: "voicelab", description: "Script sent to VoiceLab", category_id: cook.category, script_count: null },
    ]);
    await page.close();
  });

  it("rewrites a loaded script, follows up with the whole chat, keeps a rule and sends the result to VoiceLab", async (t) => {
    if (missing || noAi) return t.skip(missing ?? noAi);
    await backend.reset();
    const first = "Sure! Here's the rewritten script:\n\nSalt the water hard.\n- It should taste like the sea.\n\nLet me know if you want changes!";
    const second = "Salt it hard.\nSea-salty water only.";
    await backend.script({ method: "POST", path: "/api/claude/chat", status: 200, body: claudeReply(first), times: 1 });
    await backend.script({ method: "POST", path: "/api/claude/chat", status: 200, body: claudeReply(second), times: 1 });
    const page = await openScripts();
    await watchHandover(page);
    await page.getByRole("tab", { name: "Rewrite" }).click();
    await page.getByLabel("Category").selectOption({ label: "Cooking" });
    await page.getByRole("button", { name: "Load Scraped Script" }).click();
    await page.getByRole("dialog", { name: "Load Scraped Script" }).getByRole("button", { name: /Kitchen tip 2/ }).click();
    await page.getByRole("button", { name: "Send to Rewrite" }).click();
    await page.getByTestId("assistant-message").getByText("It should taste like the sea.", { exact: true }).waitFor();

    await page.getByLabel("Follow-up").fill("Make it shorter");
    await page.getByLabel("Follow-up").press("Enter");
    await page.getByText("Sea-salty water only.").waitFor();

    const sent = (await backend.requests()).filter((r) => r.path === "/api/claude/chat").map((r) => JSON.parse(r.body));
    assert.equal(sent.length, 2);
    assert.deepEqual(sent[0].messages, [{ content: "Please rewrite this script for a YouTube Short:\n\nRest the steak. Five minutes is enough.", role: "user" }]);
    assert.deepEqual(
      sent[1].messages.map((m) => [m.role, m.content]),
      [
        ["user", sent[0].messages[0].content],
        ["assistant", first],
        ["user", "Make it shorter"],
      ],
    );

    await page.getByRole("button", { name: "Save Rule" }).first().click();
    await page.getByText("Rule saved to category memory").waitFor();
    assert.deepEqual(await sqlSelect(app, "SELECT rule_text FROM rewrite_rules"), [{ rule_text: first }]);

    await page.getByRole("button", { name: "Send to VoiceLab" }).click();
    await page.waitForURL(/\/voicelab$/);
    assert.equal(await page.evaluate(() => window.__handedOver), second);
    assert.deepEqual(await sqlSelect(app, "SELECT status, rewritten_text FROM scripts WHERE title = 'Kitchen tip 2'"), [
      { status: "sent_to_voicelab", rewritten_text: second },
    ]);
    assert.deepEqual(
      await sqlSelect(app, "SELECT description, script_count, reference_id, reference_type FROM activity_log WHERE activity_type = 'rewrite'"),
      [{ description: `1 script rewritten from ${COOK.name} in Cooking`, script_count: 1, reference_id: String(cook.category), reference_type: "category" }],
    );
    await page.close();
  });

  it("shows the relay's expired session as the rewrite's error", async (t) => {
    if (missing || noAi) return t.skip(missing ?? noAi);
    await backend.reset();
    await backend.script({ method: "POST", path: "/api/claude/chat", status: 401, body: "", times: 1 });
    const page = await openScripts();
    await page.getByRole("tab", { name: "Rewrite" }).click();
    await page.getByLabel("Category").selectOption({ label: "Space" });
    await page.getByPlaceholder("Paste any script here...").fill("A pasted script.");
    await page.getByRole("button", { name: "Send to Rewrite" }).click();
    await page.getByText("Error: Session expired - please log in again").waitFor();
    await page.close();
  });

  it("generates five ideas and saves the second, keeping the others", async (t) => {
    if (missing || noAi) return t.skip(missing ?? noAi);
    await backend.reset();
    const ideas = [1, 2, 3, 4, 5].map((n) => ({ title: `Idea ${n}`, hook: `Hook ${n}`, outline: `Outline ${n}`, style_tag: "Fact" }));
    await backend.script({ method: "POST", path: "/api/claude/chat", status: 200, body: claudeReply(`\`\`\`json\n${JSON.stringify(ideas)}\n\`\`\``), times: 1 });
    const page = await openScripts("/scripts?tab=ideation");
    await page.getByLabel("Category").selectOption({ label: "Space" });
    // five seeded, three archived by the selection test, two restored with their batch
    await page.getByText("This category has only 4 scripts. Scrape at least 10 scripts to improve idea quality.").waitFor();
    await page.getByRole("button", { name: "Generate Ideas" }).click();
    await page.getByText("Generated 5 new ideas!").waitFor();
    const cards = page.getByTestId("idea-card");
    assert.equal(await cards.count(), 5);

    await cards.nth(1).getByRole("button", { name: "More options" }).click();
    await page.getByRole("menuitem", { name: "Save Idea" }).click();
    await page.getByText("Idea saved!").waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="idea-card"]').length === 4);
    assert.deepEqual(await page.locator(".idea-card__title").allTextContents(), ["Idea 1", "Idea 3", "Idea 4", "Idea 5"]);
    assert.deepEqual(await sqlSelect(app, "SELECT title, language FROM generated_ideas"), [{ title: "Idea 2", language: "English" }]);
    await page.getByRole("tab", { name: /Saved/ }).click();
    await page.getByTestId("idea-card").filter({ hasText: "Idea 2" }).waitFor();
    await page.close();
  });

  it("creates a JSON profile from three scripts and shows it in the panel", async (t) => {
    if (missing || noAi) return t.skip(missing ?? noAi);
    await backend.reset();
    await backend.script({ method: "POST", path: "/api/claude/chat", status: 200, body: claudeReply('{"tone":"warm","hooks":["question"]}'), times: 1 });
    const page = await openScripts();
    await page.getByTestId("category-card").filter({ hasText: "Cooking" }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Create JSON Profile" }).click();
    await page.getByRole("dialog", { name: "Select Channel for Profile" }).getByRole("button", { name: new RegExp(COOK.name) }).click();
    // Kitchen tip 1 and 2 went to VoiceLab but stay live: the channel still has three scripts
    await page.getByText(`${COOK.name} has 3 scripts scraped. For best results, scrape at least 5 scripts.`).waitFor();
    await page.getByText(`JSON profile created for ${COOK.name}`, { exact: true }).waitFor();

    assert.deepEqual(await sqlSelect(app, "SELECT json_profile FROM channels WHERE id = ?", [COOK.id]), [{ json_profile: '{"tone":"warm","hooks":["question"]}' }]);
    const [record] = await sqlSelect(app, "SELECT script1_text, script3_text, model_used, prompt_used FROM json_profile_context WHERE channel_id = ?", [COOK.id]);
    assert.equal(record.model_used, "claude-sonnet-4-6");
    assert.match(record.prompt_used, /^Analyze these 3 YouTube Short scripts/);
    assert.equal(record.script3_text, "Toast the spices first.");
    assert.deepEqual(await sqlSelect(app, "SELECT description, reference_type FROM activity_log WHERE activity_type = 'json_profile'"), [
      { description: `JSON Profile created for ${COOK.name} (using 3 scraped scripts)`, reference_type: "channel" },
    ]);
    const sent = (await backend.requests()).filter((r) => r.path === "/api/claude/chat").map((r) => JSON.parse(r.body));
    assert.equal(sent.length, 1);

    await page.getByTestId("category-card").filter({ hasText: "Cooking" }).getByRole("button", { name: "JSON" }).click();
    const panel = page.getByRole("dialog", { name: "JSON Profiles" });
    await panel.getByText("Prompt Used").waitFor();
    assert.equal(await panel.getByTestId("profile-output").textContent(), '{\n  "tone": "warm",\n  "hooks": [\n    "question"\n  ]\n}');
    await page.close();
  });
  /** The three pipeline figures as the Scraped tab shows them. */
  const pipelineFigures = async (page) => {
    await page.getByText("Waiting to be rewritten").waitFor();
    return page.locator(".pipeline-row strong").allTextContents();
  };

  it("counts a script rewritten from its card, and a vault entry saved elsewhere, on the next visit", async (t) => {
    if (missing || noAi) return t.skip(missing ?? noAi);
    await backend.reset();
    const { category } = await seedCategory(app, "Pipeline", { id: "UCpipelineShorts000000001", name: "Pipe Shorts" }, [
      { scripts: [{ title: "Pipe one", text: "First pipe script. It flows." }, { title: "Pipe two", text: "Second pipe script." }] },
    ]);
    const page = await openScripts();
    const dock = page.getByRole("navigation", { name: "Main" });
    const [waiting, forVoiceLab, inVault] = (await pipelineFigures(page)).map(Number);

    await openCategory(page, "Pipeline");
    await page.getByTestId("script-card").filter({ hasText: "Pipe one" }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Send to Rewrite" }).click();
    await backend.script({ method: "POST", path: "/api/claude/chat", status: 200, body: claudeReply("Pipes flow.\nThey always do."), times: 1 });
    await page.getByRole("button", { name: "Send to Rewrite" }).click();
    await page.getByText("They always do.").waitFor();
    await page.getByRole("button", { name: "Send to VoiceLab" }).click();
    await page.waitForURL(/\/voicelab$/);
    assert.deepEqual(await sqlSelect(app, "SELECT status, rewritten_text FROM scripts WHERE title = 'Pipe one'"), [
      { status: "sent_to_voicelab", rewritten_text: "Pipes flow.\nThey always do." },
    ]);
    // what VoiceLab's Send to Vault stores, written while the Scripts page is not shown
    await sqlExecute(app, "INSERT INTO vault_entries (title, script_text, category_id) VALUES ('Pipes', 'Pipes flow.', ?)", [category]);

    await dock.getByRole("button", { name: "Scripts" }).click();
    await page.waitForFunction(
      (expected) => [...document.querySelectorAll(".pipeline-row strong")].map((e) => e.textContent).join() === expected,
      [waiting - 1, forVoiceLab, inVault + 1].join(),
    );
    await page.close();
  });

  it("keeps rewrite turns as tall as their text, cuts long titles with an ellipsis and draws search icons inside their fields", async (t) => {
    if (missing || noAi) return t.skip(missing ?? noAi);
    await backend.reset();
    const longTitle = `A very long script title that keeps going well past the width of its card, ${"and then some more words ".repeat(8)}so the card has to cut it`;
    await seedCategory(app, "Layout", { id: "UClayoutShorts00000000001", name: "Layout Shorts" }, [
      { scripts: [{ title: longTitle, text: Array.from({ length: 30 }, (_, i) => `Sentence number ${i + 1} of a long script.`).join(" ") }] },
    ]);
    const longAnswer = Array.from({ length: 40 }, (_, i) => `Rewritten line ${i + 1}.`).join("\n");
    await backend.script({ method: "POST", path: "/api/claude/chat", status: 200, body: claudeReply(longAnswer), times: 1 });
    await backend.script({ method: "POST", path: "/api/claude/chat", status: 200, body: claudeReply("Punchier now."), times: 1 });
    const page = await openScripts();

    const searchIconInside = () =>
      page.evaluate(() =>
        [...document.querySelectorAll(".qs-search")].map((label) => {
          const icon = label.querySelector("svg").getBoundingClientRect();
          const field = label.querySelector("input").getBoundingClientRect();
          return icon.left >= field.left && icon.right <= field.right && icon.top >= field.top && icon.bottom <= field.bottom;
        }),
      );
    const allInside = async () => {
      const inside = await searchIconInside();
      return inside.length > 0 && inside.every(Boolean);
    };
    assert.ok(await allInside(), "the categories' search icon lies outside its field");

    await openCategory(page, "Layout");
    assert.ok(await allInside(), "the scripts' search icon lies outside its field");
    const title = await page.getByTestId("script-card").first().evaluate((card) => {
      const text = [...card.querySelectorAll(".script-card__title *")].find((e) => e.textContent.startsWith("A very long"));
      const box = text.getBoundingClientRect();
      const style = getComputedStyle(text);
      return {
        cut: text.scrollWidth > text.clientWidth,
        ellipsis: style.textOverflow === "ellipsis" && style.overflowX === "hidden" && !style.display.includes("flex"),
        clearOfBadge: box.right <= card.querySelector(".script-card__words").getBoundingClientRect().left,
      };
    });
    await page.screenshot({ path: path.join(SHOTS, "scripts-long-title.png") });
    assert.deepEqual(title, { cut: true, ellipsis: true, clearOfBadge: true });

    await page.getByTestId("script-card").first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Send to Rewrite" }).click();
    await page.getByRole("button", { name: "Send to Rewrite" }).click();
    await page.getByText("Rewritten line 40.").waitFor();
    await page.getByLabel("Follow-up").fill("Make the hook punchier");
    await page.getByLabel("Follow-up").press("Enter");
    await page.getByText("Punchier now.").waitFor();
    await page.waitForTimeout(600); // the smooth scroll to the end
    await page.screenshot({ path: path.join(SHOTS, "scripts-rewrite-chat.png") });
    const bubbles = await page.getByTestId("user-message").evaluateAll((list) =>
      list.map((b) => ({ whole: b.scrollHeight <= b.clientHeight, height: b.getBoundingClientRect().height })),
    );
    assert.equal(bubbles.length, 2);
    for (const bubble of bubbles) assert.ok(bubble.whole, "a user turn scrolls inside itself");
    // the long script's turn is far taller than the old cap; the follow-up keeps its line and padding
    assert.ok(bubbles[0].height > 220, `the script's turn is ${bubbles[0].height} px high`);
    assert.ok(bubbles[1].height >= 36, `the follow-up's turn is ${bubbles[1].height} px high`);
    await page.close();
  });

  it("one press on a category's name opens it after a script went to VoiceLab and the user came back", async (t) => {
    if (missing) return t.skip(missing);
    await seedCategory(app, "Gardening", { id: "UCgardenShorts00000000001", name: "Garden Minute" }, [
      { scripts: [{ title: "Garden tip 1", text: "Water early. The roots drink before the heat." }] },
    ]);
    const page = await openScripts();
    const dock = page.getByRole("navigation", { name: "Main" });
    await openCategory(page, "Gardening");
    await page.getByTestId("script-card").filter({ hasText: "Garden tip 1" }).getByRole("button", { name: "Send to VoiceLab" }).click();
    await page.getByRole("dialog", { name: "Not Rewritten" }).getByRole("button", { name: "Send Anyway" }).click();
    await page.waitForURL(/\/voicelab$/);
    await page.getByRole("heading", { name: "VoiceLab" }).first().waitFor({ timeout: 15000 });

    await dock.getByRole("button", { name: "Scripts" }).click();
    for (const name of ["Gardening", "Space"]) {
      const title = page.getByTestId("category-card").filter({ hasText: name }).locator(".category-card__name");
      await title.click();
      // one press: the category opens without a second one
      await page.getByRole("heading", { name, level: 2 }).waitFor({ timeout: 3000 });
      await page.getByRole("button", { name: "Back" }).click();
    }
    await page.close();
  });

  it("shows a long activity line whole, its end included", async (t) => {
    if (missing) return t.skip(missing);
    const description = "Scraped 2 scripts from The Very Long Named Channel Of Everyday Kitchen Science Explained (4 no transcript)";
    await sqlExecute(app, "INSERT INTO activity_log (activity_type, description, channel_name, script_count) VALUES ('scrape', ?, ?, 2)", [
      description,
      "The Very Long Named Channel Of Everyday Kitchen Science Explained",
    ]);
    const page = await openScripts();
    const text = page.getByTestId("activity-row").filter({ hasText: "(4 no transcript)" }).locator(".activity-row__text");
    await text.waitFor();
    assert.equal(await text.textContent(), description);
    // Nothing of it is hidden: its box holds all of its text.
    const box = await text.evaluate((el) => ({ w: [el.scrollWidth, el.clientWidth], h: [el.scrollHeight, el.clientHeight] }));
    assert.ok(box.w[0] <= box.w[1] && box.h[0] <= box.h[1], JSON.stringify(box));
    await page.close();
  });
});
