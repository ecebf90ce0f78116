import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fakePath, hasCommand, sqlExecute, sqlSelect, startFake, startSignedIn } from "./lib/researchSetup.mjs";
import { openDockPage, pageErrors, toneMp3 } from "./lib/voiceSetup.mjs";

// The VoiceLab page against the real program in serve mode: a stored session whose line files are
// real MP3s in the export folder, music picked through the file dialog from outside the file-system
// scope, and Send to Vault writing through the file plugin into the real export folders; then line
// generation through the real command against the fake backend (whose "audio" names voice and text).

const SESSION = "session_1760000000000";

describe("VoiceLab page", () => {
  let app;
  let browser;
  let backend = null;
  let missing = null;
  let noVoice = null; // why generation cannot run, or null
  let noExports = null; // why Send to Vault cannot write, or null
  let musicFile;
  const shots = process.env.QUORVANTIS_SCREENSHOTS;

  before(async () => {
    // The music lies outside every folder of the scope: only the dialog's grant makes it readable.
    const outside = path.join(process.env.TMPDIR ?? "/tmp", `qv-music-${process.pid}`);
    await mkdir(outside, { recursive: true });
    musicFile = path.join(outside, "backing track.mp3");
    // 12 s: longer than one piece of the mix, so the encoder is fed piece by piece.
    await writeFile(musicFile, await toneMp3(12, 330));
    if (fakePath("fake-backend")) backend = await startFake("fake-backend");
    ({ app, browser, missing } = await startSignedIn({
      QUORVANTIS_DIALOG_ANSWER: JSON.stringify(musicFile),
      QUORVANTIS_BACKEND_URL: backend?.origin ?? "http://127.0.0.1:9",
      QUORVANTIS_AUDIO_OUT: "null",
    }));
    if (missing) return;
    if (!backend || !(await hasCommand(app, "generate_line_audio"))) noVoice = "generate_line_audio or the fake backend is not in this build yet";
    if (!(await hasCommand(app, "get_exports_path"))) noExports = "get_exports_path is not in this build yet";
    await storeSession(app, 3);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    await backend?.stop?.();
    if (musicFile) await rm(path.dirname(musicFile), { recursive: true, force: true });
  });

  it("continues the stored session, adds music from outside the scope, and saves one entry with two identical MP3s", async (t) => {
    if (missing || noExports) return t.skip(missing ?? noExports);
    const page = await openDockPage(browser, app, "VoiceLab");
    await page.getByRole("button", { name: "Continue Last Session" }).waitFor({ timeout: 20000 });
    if (shots) await page.screenshot({ path: path.join(shots, "voicelab-entry.png") });
    await page.getByRole("button", { name: "Continue Last Session" }).click();
    await page.getByText("3/3 lines ready").waitFor();
    await page.locator('[data-testid=timeline][data-buffers="3"]').waitFor({ timeout: 20000 });

    await page.getByRole("button", { name: "Upload Music" }).click();
    await page.locator(".tl-clip--music").waitFor();
    assert.equal(await page.locator(".tl-clip--music").getAttribute("title"), "backing track.mp3");
    await page.getByRole("button", { name: "Voice Settings" }).click();
    if (shots) await page.screenshot({ path: path.join(shots, "voicelab-editor.png") });
    await page.getByRole("button", { name: "Voice Settings" }).click();

    // The first attempt fails: a plain file stands where the vault folder belongs. No entry is left.
    const vaultDir = path.join(app.dirs.exports, "vault");
    await writeFile(vaultDir, "not a folder");
    await page.getByRole("button", { name: "Send to Vault" }).click();
    const dialog = page.getByRole("dialog", { name: "Send to Vault" });
    await dialog.getByText("Audio Ready").waitFor();
    await dialog.getByText("3/3 lines generated").waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Save to Vault" }).isDisabled(), true);
    await dialog.getByText("Please select Voice Only or With Music").waitFor();
    await dialog.getByRole("button", { name: "With Music" }).click();
    if (shots) await page.screenshot({ path: path.join(shots, "voicelab-send-to-vault.png") });
    await dialog.getByRole("button", { name: "Save to Vault" }).click();
    await dialog.getByRole("alert").waitFor({ timeout: 60000 });
    assert.deepEqual(await sqlSelect(app, "SELECT id FROM vault_entries"), []);

    // The retry succeeds: one entry, the dated export and vault_{id}.mp3 with the same bytes.
    await rm(vaultDir);
    await dialog.getByRole("button", { name: "Save to Vault" }).click();
    await dialog.getByText("Saved to Vault!").waitFor({ timeout: 60000 });
    await page.getByText("Saved to Vault successfully!").waitFor();
    const entries = await sqlSelect(app, "SELECT id, title, script_text, audio_filename FROM vault_entries");
    assert.equal(entries.length, 1);
    const [entry] = entries;
    assert.equal(entry.script_text, "Line number 1. Line number 2. Line number 3.");
    assert.equal(entry.audio_filename, `${app.dirs.exports}/vault/vault_${entry.id}.mp3`);
    // The failed attempt's export stays where it was written (a second apart, the retry's has a name of
    // its own); the newest one is the retry's.
    const exported = readdirSync(path.join(app.dirs.exports, "audio"))
      .filter((f) => /^voicelab_\d{8}_\d{6}\.mp3$/.test(f))
      .sort();
    assert.ok(exported.length === 1 || exported.length === 2, exported.join(", "));
    const exportBytes = readFileSync(path.join(app.dirs.exports, "audio", exported.at(-1)));
    assert.ok(exportBytes.equals(readFileSync(entry.audio_filename)));
    // The music (12 s) outlasts the voice (3 s): the mix is as long as the music, at 192 kbit/s, and
    // its frames are whole MPEG-1 Layer III frames at 44.1 kHz (the pieces joined on frame boundaries).
    assert.ok(exportBytes.length > (192000 * 12) / 8 * 0.9 && exportBytes.length < (192000 * 13) / 8, `${exportBytes.length} bytes`);
    let frames = 0;
    let at = 0;
    for (; at + 4 <= exportBytes.length; frames++) {
      // sync, MPEG-1, Layer III, 192 kbit/s, 44.1 kHz, plain stereo (CRC, padding and private bits aside)
      assert.equal((exportBytes.readUInt32BE(at) & 0xfffefcc0) >>> 0, 0xfffab000, `frame ${frames} at byte ${at}`);
      at += 626 + ((exportBytes[at + 2] >> 1) & 1);
    }
    assert.equal(at, exportBytes.length);
    assert.ok(frames >= Math.ceil((12 * 44100) / 1152) + 1 && frames <= Math.ceil((12 * 44100) / 1152) + 4, `${frames} frames`);
    assert.deepEqual(pageErrors(browser), []);
  });

  /** The file each stored line names, and what the fake wrote into it ("MP3:{voice}:{text}"). */
  async function storedLines() {
    const [row] = await sqlSelect(app, "SELECT lines_json FROM voicelab_session WHERE id = 1");
    return JSON.parse(row.lines_json).map((l) => ({ text: l.text, file: l.audio_path, holds: l.audio_path ? readFileSync(l.audio_path, "utf8") : null }));
  }

  it("voices 12 lines while the user is on another page and shows them on return", async (t) => {
    if (missing || noVoice) return t.skip(missing ?? noVoice);
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    // The fake's "slow-voice" answers after 1.5 s: the run outlasts the visit elsewhere.
    await page.addInitScript(() =>
      localStorage.setItem("quorvantis-selected-voice", JSON.stringify({ voice_id: "slow-voice", name: "Slow" })),
    );
    await page.goto(app.url);
    const dock = page.getByRole("navigation", { name: "Main" });
    await dock.getByRole("button", { name: "VoiceLab" }).click();
    await page.getByPlaceholder(/Paste your script here/).waitFor();
    if (await page.getByRole("button", { name: "New Script" }).isVisible()) await page.getByRole("button", { name: "New Script" }).click();
    const script = Array.from({ length: 12 }, (_, i) => `Sentence number ${i + 1}.`).join(" ");
    await page.getByPlaceholder(/Paste your script here/).fill(script);
    await page.getByRole("button", { name: "Generate All" }).click();
    await page.getByText(/^Generating line \d+ of 12\.\.\.$/).waitFor();
    if (shots) await page.screenshot({ path: path.join(shots, "voicelab-generating.png") });

    await dock.getByRole("button", { name: "Vault" }).click();
    await page.getByTestId("voicelab-progress").filter({ hasText: /^Generating \d+\/12 lines\.\.\.$/ }).waitFor();
    if (shots) await page.screenshot({ path: path.join(shots, "voicelab-away.png") });
    await page.getByText("Generation complete — 12 lines ready").waitFor({ timeout: 30000 });
    const lines = await storedLines();
    assert.deepEqual(lines.map((l) => l.holds), lines.map((l) => `MP3:slow-voice:${l.text}`));

    await dock.getByRole("button", { name: "VoiceLab" }).click();
    await page.getByText("12/12 lines ready").waitFor();
    assert.equal(await page.getByTestId("voicelab-line").count(), 12);
    await page.close();
  });

  it("Regenerate All during an outage: every line keeps its audio until its new take is written, and the end says how many failed", async (t) => {
    if (missing || noVoice) return t.skip(missing ?? noVoice);
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    // The first takes in one voice (the fake's raw answer), the new ones in the built-in "Adam".
    await page.addInitScript(() => localStorage.setItem("quorvantis-selected-voice", JSON.stringify({ voice_id: "raw-voice", name: "Raw" })));
    await page.goto(app.url);
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "VoiceLab" }).click();
    await page.getByRole("button", { name: "New Script" }).or(page.getByPlaceholder(/Paste your script here/)).first().waitFor();
    if (await page.getByRole("button", { name: "New Script" }).isVisible()) await page.getByRole("button", { name: "New Script" }).click();
    const texts = Array.from({ length: 9 }, (_, i) => `Sentence ${i + 1}.`);
    await page.getByPlaceholder(/Paste your script here/).fill(texts.join(" "));
    await page.getByRole("button", { name: "Generate All" }).click();
    await page.getByText("9/9 lines ready").waitFor({ timeout: 20000 });
    const total = async () => (await page.locator(".tl-time").textContent()).split(" / ")[1];
    const before = await total();
    // The row is written after every line, one save after another: the last ones may still be on their way.
    let first;
    await assertEventually(async () => {
      first = await storedLines();
      assert.deepEqual(first.map((l) => l.holds), texts.map((text) => `MP3:raw-voice:${text}`));
    });

    await page.getByRole("button", { name: "Voice Settings" }).click();
    await page.locator(".vp-row", { hasText: "Adam" }).first().click();
    // The voice service goes down part-way: four of the nine requests fail.
    await backend.script({ method: "POST", path: "/api/elevenlabs/tts", status: 503, body: "Service temporarily unavailable", content_type: "text/plain", times: 4 });
    await page.getByRole("button", { name: "Regenerate All", exact: true }).click();
    await page.getByText("4 of 9 lines could not be regenerated; each shows why and keeps the audio it had.").waitFor({ timeout: 30000 });

    await page.getByText("5/9 lines ready").waitFor();
    assert.equal(await page.getByTestId("voicelab-line").locator("[aria-label=Failed]").count(), 4);
    assert.equal(await total(), before);
    // Every line still names its file; the failed ones hold their first take, the rest the new one.
    await assertEventually(async () => {
      const lines = await storedLines();
      assert.deepEqual(lines.map((l) => l.file), first.map((l) => l.file));
      const kept = lines.filter((l) => l.holds === `MP3:raw-voice:${l.text}`).length;
      const renewed = lines.filter((l) => l.holds === `MP3:pNInz6obpgDQGcFmaJgB:${l.text}`).length;
      assert.deepEqual([kept, renewed], [4, 5]);
    });
    assert.deepEqual(pageErrors(browser), []);
    await page.close();
  });

  it("a reordered line regenerated, then the page reloaded and continued: every line keeps its own audio", async (t) => {
    if (missing || noVoice) return t.skip(missing ?? noVoice);
    const page = await openDockPage(browser, app, "VoiceLab");
    await page.getByRole("button", { name: "New Script" }).or(page.getByPlaceholder(/Paste your script here/)).first().waitFor();
    if (await page.getByRole("button", { name: "New Script" }).isVisible()) await page.getByRole("button", { name: "New Script" }).click();
    await page.getByPlaceholder(/Paste your script here/).fill("One. Two. Three.");
    await page.getByRole("button", { name: "Generate All" }).click();
    await page.getByText("3/3 lines ready").waitFor({ timeout: 20000 });

    // Drag the third row's handle above the first row as a hand would, each stage waiting for the
    // page's own sign: the run's progress gone (the rows stop moving), the third row marked as
    // dragged, the first as the target; only then the release.
    const texts = () => page.getByLabel(/^Line \d+$/).evaluateAll((boxes) => boxes.map((b) => b.value));
    await page.getByText(/^Generating line \d+ of \d+\.\.\.$/).waitFor({ state: "hidden", timeout: 20000 });
    const rows = page.getByTestId("voicelab-line");
    await rows.nth(2).getByRole("button", { name: "Drag to reorder" }).hover({ timeout: 20000 });
    await page.mouse.down();
    await rows.nth(2).and(page.locator(".vl-row--dragged")).waitFor({ timeout: 20000 });
    const from = await rows.nth(2).getByRole("button", { name: "Drag to reorder" }).boundingBox();
    const top = await rows.first().boundingBox();
    await page.mouse.move(from.x + from.width / 2, top.y + 2, { steps: 20 });
    await rows.first().and(page.locator(".vl-row--target")).waitFor({ timeout: 20000 });
    await page.mouse.up();
    await page.locator(".vl-row--dragged").waitFor({ state: "detached", timeout: 20000 });
    await assertEventually(async () => assert.deepEqual(await texts(), ["Three.", "One.", "Two."]), 20000);

    await page.getByTestId("voicelab-line").first().getByRole("button", { name: "Regenerate" }).click();
    await assertEventually(async () => {
      const lines = await storedLines();
      assert.deepEqual(lines.map((l) => l.text), ["Three.", "One.", "Two."]);
      assert.deepEqual(lines.map((l) => spokenText(l.holds)), lines.map((l) => l.text));
    });

    // A fresh start of the interface (its memory gone), then back to VoiceLab through the dock.
    await page.reload();
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "VoiceLab" }).click();
    await page.getByRole("button", { name: "Continue Last Session" }).click();
    await page.getByText("3/3 lines ready").waitFor();
    assert.deepEqual(await texts(), ["Three.", "One.", "Two."]);
    const lines = await storedLines();
    assert.equal(new Set(lines.map((l) => l.file)).size, 3, "three lines, three files");
    assert.deepEqual(lines.map((l) => spokenText(l.holds)), lines.map((l) => l.text));
    assert.deepEqual(pageErrors(browser), []);
    // Closed, so that no later save of this page replaces the session the next tests store.
    await page.close();
  });

  /** A new page on VoiceLab whose selected voice is the fake's plain one, and the stored 3-line session. */
  async function pageOnStoredSession() {
    await storeSession(app, 3);
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.addInitScript(() => localStorage.setItem("quorvantis-selected-voice", JSON.stringify({ voice_id: "raw-voice", name: "Raw" })));
    await page.goto(app.url);
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "VoiceLab" }).click();
    await page.getByRole("button", { name: "Continue Last Session" }).click({ timeout: 20000 });
    await page.getByText("3/3 lines ready").waitFor();
    assert.deepEqual(await page.getByLabel(/^Line \d+$/).evaluateAll((boxes) => boxes.map((b) => b.value)), ["Line number 1.", "Line number 2.", "Line number 3."]);
    await page.locator('[data-testid=timeline][data-buffers="3"]').waitFor({ timeout: 20000 });
    return page;
  }

  it("kept takes go into the Vault MP3: Regenerate All with one line failing, then Send to Vault saves the entry with its MP3", async (t) => {
    if (missing || noVoice || noExports) return t.skip(missing ?? noVoice ?? noExports);
    const page = await pageOnStoredSession();
    // The first request of the run fails; the other two lines get new takes, real MP3s.
    await backend.script({ method: "POST", path: "/api/elevenlabs/tts", status: 503, body: "Service temporarily unavailable", content_type: "text/plain", times: 1 });
    await backend.script({ method: "POST", path: "/api/elevenlabs/tts", body_base64: (await toneMp3(1, 440)).toString("base64"), content_type: "audio/mpeg", times: 2 });
    await page.getByRole("button", { name: "Regenerate All", exact: true }).click();
    await page.getByText("1 of 3 lines could not be regenerated; each shows why and keeps the audio it had.").waitFor({ timeout: 30000 });
    assert.equal(await page.getByTestId("voicelab-line").locator("[aria-label=Failed]").count(), 1);
    await page.getByText("3/3 lines ready").waitFor();
    await page.locator('[data-testid=timeline][data-buffers="3"]').waitFor({ timeout: 20000 });

    const before = await sqlSelect(app, "SELECT COALESCE(MAX(id), 0) AS id FROM vault_entries");
    await page.getByRole("button", { name: "Send to Vault" }).click();
    const dialog = page.getByRole("dialog", { name: "Send to Vault" });
    await dialog.getByText("Audio Ready").waitFor();
    await dialog.getByText("3/3 lines generated").waitFor();
    assert.equal(await dialog.getByText("Audio Incomplete").count(), 0);
    await dialog.getByRole("button", { name: "Save to Vault" }).click();
    await dialog.getByText("Saved to Vault!").waitFor({ timeout: 60000 });
    const entries = await sqlSelect(app, "SELECT id, audio_filename FROM vault_entries WHERE id > ?", [before[0].id]);
    assert.equal(entries.length, 1);
    assert.equal(entries[0].audio_filename, `${app.dirs.exports}/vault/vault_${entries[0].id}.mp3`);
    // Three one-second lines at 192 kbit/s: the kept take is in the mix with the two new ones.
    const mp3 = readFileSync(entries[0].audio_filename);
    assert.ok(mp3.length > (192000 * 3) / 8 * 0.9 && mp3.length < (192000 * 4) / 8, `${mp3.length} bytes`);
    assert.deepEqual(pageErrors(browser), []);
    await page.close();
  });

  it("a failed run keeps the stored session: a Generate All voicing nothing leaves the voiced lines and their music to Continue Last Session", async (t) => {
    if (missing || noVoice) return t.skip(missing ?? noVoice);
    const page = await pageOnStoredSession();
    await page.getByRole("button", { name: "Upload Music" }).click();
    await page.locator(".tl-clip--music").waitFor();
    await assertEventually(async () => assert.deepEqual(await sqlSelect(app, "SELECT music_file_path FROM voicelab_session"), [{ music_file_path: musicFile }]));
    const stored = await sqlSelect(app, "SELECT * FROM voicelab_session");

    // A new script while the voice service is down: every line fails. Enter starts the run.
    await page.getByRole("button", { name: "New Script" }).click();
    await backend.script({ method: "POST", path: "/api/elevenlabs/tts", status: 503, body: "Service temporarily unavailable", content_type: "text/plain", times: 2 });
    await page.getByPlaceholder(/Paste your script here/).fill("Fresh one. Fresh two.");
    await page.getByPlaceholder(/Paste your script here/).press("Enter");
    await page.getByText("2 of 2 lines could not be generated; each shows why.").waitFor({ timeout: 30000 });
    await page.getByText("0/2 lines ready").waitFor();
    await page.getByRole("button", { name: "New Script" }).click();
    await page.getByRole("button", { name: "Continue Last Session" }).waitFor();
    assert.deepEqual(await sqlSelect(app, "SELECT * FROM voicelab_session"), stored);

    // A fresh start of the interface: the stored row is all that is left of the voiced session.
    await page.reload();
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "VoiceLab" }).click();
    await page.getByRole("button", { name: "Continue Last Session" }).click({ timeout: 20000 });
    await page.getByText("3/3 lines ready").waitFor();
    const texts = await page.getByLabel(/^Line \d+$/).evaluateAll((boxes) => boxes.map((b) => b.value));
    assert.deepEqual(texts, ["Line number 1.", "Line number 2.", "Line number 3."]);
    await page.locator(".tl-clip--music").waitFor({ timeout: 20000 });
    assert.equal(await page.locator(".tl-clip--music").getAttribute("title"), "backing track.mp3");
    assert.deepEqual(pageErrors(browser), []);
    await page.close();
  });
});

describe("VoiceLab mix of music recorded above 44.1 kHz", () => {
  let app;
  let browser;
  let missing = null;
  let folder;

  before(async () => {
    // 3 s at 192 kHz of a 1 kHz tone and a 30 kHz one, each at a quarter of full scale. The 30 kHz
    // tone lies above what the mix can hold; folded back at 44.1 kHz it would come out at 14.1 kHz.
    folder = await mkdtemp(path.join(process.env.TMPDIR ?? "/tmp", "qv-hirate-"));
    const music = path.join(folder, "studio master.wav");
    await writeFile(music, wav16(192000, 3, (t) => 0.25 * Math.sin(2 * Math.PI * 1000 * t) + 0.25 * Math.sin(2 * Math.PI * 30000 * t)));
    ({ app, browser, missing } = await startSignedIn({ QUORVANTIS_DIALOG_ANSWER: JSON.stringify(music), QUORVANTIS_AUDIO_OUT: "null" }));
    if (!missing) await storeSession(app, 1);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("takes out what lies above the mix's band instead of folding it into the MP3", async (t) => {
    if (missing) return t.skip(missing);
    if (!(await hasCommand(app, "get_exports_path"))) return t.skip("get_exports_path is not in this build yet");
    const page = await openDockPage(browser, app, "VoiceLab");
    await page.getByRole("button", { name: "Continue Last Session" }).click();
    await page.locator('[data-testid=timeline][data-buffers="1"]').waitFor({ timeout: 20000 });
    await page.getByRole("button", { name: "Upload Music" }).click();
    await page.locator(".tl-clip--music").waitFor();
    await page.getByRole("button", { name: "Send to Vault" }).click();
    const dialog = page.getByRole("dialog", { name: "Send to Vault" });
    await dialog.getByRole("button", { name: "With Music" }).click();
    await dialog.getByRole("button", { name: "Save to Vault" }).click();
    await dialog.getByText("Saved to Vault!").waitFor({ timeout: 60000 });
    const [entry] = await sqlSelect(app, "SELECT audio_filename FROM vault_entries");

    // The MP3 decoded by lame; after the line (1 s) only the music sounds, at -20 dB.
    const decoded = path.join(folder, "mix.wav");
    const lame = spawnSync("lame", ["--silent", "--decode", entry.audio_filename, decoded]);
    assert.equal(lame.status, 0, lame.stderr?.toString());
    const { rate, left } = readWav16(readFileSync(decoded));
    assert.equal(rate, 44100);
    const window = left.subarray(Math.round(1.5 * rate), Math.round(2.5 * rate));
    const tone = levelDb(window, rate, 1000);
    assert.ok(Math.abs(tone - 20 * Math.log10(0.25 * 0.1)) < 1, `the 1 kHz tone at ${tone.toFixed(1)} dB`);
    const alias = levelDb(window, rate, 44100 - 30000);
    assert.ok(alias - tone < -60, `14.1 kHz at ${(alias - tone).toFixed(1)} dB against the 1 kHz tone`);
    assert.deepEqual(pageErrors(browser), []);
  });
});

/** Stores a VoiceLab session of `count` one-second lines, real MP3s in the export folder. */
async function storeSession(app, count) {
  const temp = path.join(app.dirs.exports, "audio", "temp");
  await mkdir(temp, { recursive: true });
  const lines = [];
  for (let i = 0; i < count; i++) {
    const file = path.join(temp, `${SESSION}_${i}.mp3`);
    await writeFile(file, await toneMp3(1, 200 + 60 * i));
    lines.push({ id: `line_1760000000000_${i}`, text: `Line number ${i + 1}.`, audio_path: file, duration: 1, waveform: null, alignment: null });
  }
  await sqlExecute(
    app,
    `CREATE TABLE IF NOT EXISTS voicelab_session (id INTEGER PRIMARY KEY CHECK (id = 1), session_id TEXT NOT NULL, lines_json TEXT NOT NULL,
     voice_volume INTEGER DEFAULT 100, music_file_path TEXT, music_volume_db REAL DEFAULT -20, music_start_time REAL DEFAULT 0,
     updated_at DATETIME DEFAULT CURRENT_TIMESTAMP)`,
  );
  await sqlExecute(app, "INSERT OR REPLACE INTO voicelab_session (id, session_id, lines_json) VALUES (1, ?, ?)", [SESSION, JSON.stringify(lines)]);
}

/** A mono 16-bit WAV of `seconds` at `rate`, sample values f(time in seconds). */
function wav16(rate, seconds, f) {
  const n = Math.round(rate * seconds);
  const out = Buffer.alloc(44 + 2 * n);
  out.write("RIFF", 0);
  out.writeUInt32LE(36 + 2 * n, 4);
  out.write("WAVEfmt ", 8);
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20); // PCM
  out.writeUInt16LE(1, 22); // mono
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(2 * rate, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write("data", 36);
  out.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) out.writeInt16LE(Math.round(32767 * f(i / rate)), 44 + 2 * i);
  return out;
}

/** The rate and first channel of a 16-bit PCM WAV (the chunks walked to "fmt " and "data"). */
function readWav16(bytes) {
  let rate = 0;
  let channels = 1;
  for (let at = 12; at + 8 <= bytes.length; at += 8 + bytes.readUInt32LE(at + 4)) {
    const id = bytes.toString("latin1", at, at + 4);
    if (id === "fmt ") {
      channels = bytes.readUInt16LE(at + 10);
      rate = bytes.readUInt32LE(at + 12);
    } else if (id === "data") {
      const n = Math.floor(Math.min(bytes.readUInt32LE(at + 4), bytes.length - at - 8) / (2 * channels));
      const left = new Float32Array(n);
      for (let i = 0; i < n; i++) left[i] = bytes.readInt16LE(at + 8 + 2 * channels * i) / 32768;
      return { rate, left };
    }
  }
  throw new Error("no data chunk");
}

/** The level of `hz` in `samples` (a Hann window keeps the other tone's leakage out), in dB of full scale. */
function levelDb(samples, rate, hz) {
  let re = 0;
  let im = 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) {
    const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (samples.length - 1));
    const phase = (2 * Math.PI * hz * i) / rate;
    re += samples[i] * w * Math.cos(phase);
    im += samples[i] * w * Math.sin(phase);
    sum += w;
  }
  return 20 * Math.log10((2 * Math.hypot(re, im)) / sum);
}

/** The text the fake voiced into a line file ("MP3:{voice}:{text}"). */
const spokenText = (holds) => /^MP3:[^:]*:(.*)$/s.exec(holds ?? "")?.[1] ?? null;

async function assertEventually(check, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (err) {
      if (Date.now() > end) throw err;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}
