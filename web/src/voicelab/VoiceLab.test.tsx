import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type Database from "better-sqlite3";
import { MemoryRouter, Route, Routes, useNavigate } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { VoiceLabProgressProvider } from "../shell/progress/VoiceLabProgressProvider";
import { installSqlShell, openTestDatabase } from "../data/testing/sqliteShell";
import { saveVoiceLabSession } from "../data/voiceLabSession";
import { AuthProvider } from "../shell/auth/AuthProvider";
import { createQueryClient } from "../shell/queryClient";
import { fakeAuthClient } from "../platform/testing/fakeShell";
import { ToastProvider } from "../shell/toast/ToastProvider";
import { makeBuffer } from "./audioMath";
import { getState, patchLine, resetStoreForTests, setState } from "./store";
import { VoiceLab } from "./VoiceLab";

// Whole-page renders: generous waits, so a loaded machine slows the tests down rather than failing them.
configure({ asyncUtilTimeout: 10000 });

/** Just enough of the web view's audio engine: every file decodes to 1.5 s of silence. */
class FakeAudioContext {
  state = "running";
  currentTime = 0;
  destination = {};
  createGain() {
    return { gain: { value: 1 }, connect() {} };
  }
  createBufferSource() {
    return { buffer: null, connect() {}, disconnect() {}, start() {}, stop() {} };
  }
  decodeAudioData() {
    return Promise.resolve(makeBuffer(1, 66150, 44100));
  }
  resume() {
    return Promise.resolve();
  }
  suspend() {
    return Promise.resolve();
  }
  close() {
    this.state = "closed";
    return Promise.resolve();
  }
}

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
let outstanding = 0;
let most = 0;
let release: (() => void)[] = [];
/** Texts the voice service fails for, as it fails in an outage. */
let outage = new Set<string>();
let navigate: (to: string) => void = () => {};

function Nav() {
  navigate = useNavigate();
  return null;
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.stubGlobal("AudioContext", FakeAudioContext);
  vi.stubGlobal("ResizeObserver", class { observe() {} disconnect() {} });
  HTMLCanvasElement.prototype.getContext = () => null;
  resetStoreForTests();
  localStorage.clear();
  db = openTestDatabase();
  outstanding = 0;
  most = 0;
  release = [];
  outage = new Set();
  shell = installSqlShell(db, shellHandlers);
  fakeAuthClient({ session: { access_token: "at", user: { id: "u", email: "ada@example.com" } } });
});

const shellHandlers: Parameters<typeof installSqlShell>[1] = {
  generate_line_audio: ({ lineIndex, sessionId, text }) => {
    outstanding++;
    most = Math.max(most, outstanding);
    return new Promise((resolve, reject) =>
      release.push(() => {
        outstanding--;
        if (text === "Broken line.") reject("API error (404 Not Found): voice not found");
        else if (outage.has(String(text))) reject("API error (503 Service Unavailable): upstream unavailable");
        else resolve({ success: true, file_path: `/x/audio/${sessionId}_${lineIndex}.mp3`, message: "ok" });
      }),
    );
  },
  clear_session_audio: () => null,
  stop_audio: () => null,
  get_elevenlabs_voices: () => [],
  fetch_shared_voices: () => [],
  "plugin:fs|read_file": () => new Uint8Array([1, 2, 3]),
  "plugin:fs|exists": () => true,
};

afterEach(() => {
  cleanup();
  shell.uninstall();
});

function renderApp() {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <MemoryRouter initialEntries={["/voicelab"]}>
        <AuthProvider>
          <ToastProvider>
            <VoiceLabProgressProvider>
              <Nav />
              <Routes>
                <Route path="/voicelab" element={<VoiceLab />} />
                <Route path="/" element={<p>Home page</p>} />
              </Routes>
            </VoiceLabProgressProvider>
          </ToastProvider>
        </AuthProvider>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

/** Answers the oldest outstanding generation calls, one at a time. */
async function answer(n: number) {
  for (let i = 0; i < n; i++) {
    await waitFor(() => expect(release.length).toBeGreaterThan(0));
    await act(async () => release.shift()!());
  }
}

const storedLines = () => {
  const row = db.prepare("SELECT lines_json FROM voicelab_session WHERE id = 1").get() as { lines_json: string } | undefined;
  return row ? (JSON.parse(row.lines_json) as { text: string; audio_path: string | null }[]) : [];
};

describe("VoiceLab page", { timeout: 60000 }, () => {
  it.each([
    ["signed in, Enter in a box of blanks", true, " \n\t ", "Enter", "Please enter a script with at least one sentence."],
    ["signed in, the button with a box of blanks", true, "   ", "button", "Please enter a script with at least one sentence."],
    ["signed in, Enter in an empty box", true, "", "Enter", "Please enter a script with at least one sentence."],
    ["signed out, Enter in a box of blanks", false, "  ", "Enter", "Please log in to use voice generation."],
    ["signed out, Enter with a script", false, "One. Two.", "Enter", "Please log in to use voice generation."],
  ])("%s shows the status error", async (_name, signedIn, script, how, message) => {
    if (!signedIn) fakeAuthClient({ session: null });
    renderApp();
    const box = await screen.findByPlaceholderText(/Paste your script here/);
    const button = screen.getByRole("button", { name: "Generate All" }) as HTMLButtonElement;
    if (signedIn) {
      // The session arrives after the first render: a box of blanks enables the button once it has.
      fireEvent.change(box, { target: { value: " " } });
      await waitFor(() => expect(button.disabled).toBe(false));
    }
    fireEvent.change(box, { target: { value: script } });
    if (how === "button") fireEvent.click(button);
    else fireEvent.keyDown(box, { key: "Enter" });
    expect((await screen.findByRole("status")).textContent).toBe(message);
    expect(shell.calls.filter((c) => c.cmd === "generate_line_audio")).toEqual([]);
  });

  it("voices 12 lines at most 8 at a time, keeps going while the user is away, and shows them on return", async () => {
    renderApp();
    const script = Array.from({ length: 12 }, (_, i) => `Sentence number ${i + 1}.`).join(" ");
    fireEvent.change(await screen.findByPlaceholderText(/Paste your script here/), { target: { value: script } });
    fireEvent.click(screen.getByRole("button", { name: "Generate All" }));
    await answer(3);
    expect(most).toBe(8);
    await waitFor(() => expect(storedLines().filter((l) => l.audio_path)).toHaveLength(3));

    act(() => navigate("/"));
    await screen.findByText("Home page");
    await waitFor(() => expect(screen.getByTestId("voicelab-progress").textContent).toBe("Generating 3/12 lines..."));
    await answer(5);
    await waitFor(() => expect(screen.getByTestId("voicelab-progress").textContent).toBe("Generating 8/12 lines..."));
    // Saved after every finished line, with the page closed too.
    await waitFor(() => expect(storedLines().filter((l) => l.audio_path)).toHaveLength(8));

    act(() => navigate("/voicelab"));
    await screen.findByText("8/12 lines ready");
    await answer(4);
    await screen.findByText("12/12 lines ready");
    expect(most).toBe(8);
    expect(screen.queryByText(/Generation complete/)).toBeNull();
    expect(storedLines().map((l) => l.audio_path)).toEqual(Array.from({ length: 12 }, (_, i) => expect.stringMatching(new RegExp(`_${i}\\.mp3$`))));
  });

  it("the ready count and the run's progress read the same lines, and Send to Vault waits for every line", async () => {
    renderApp();
    fireEvent.change(await screen.findByPlaceholderText(/Paste your script here/), { target: { value: "One. Two. Three." } });
    fireEvent.click(screen.getByRole("button", { name: "Generate All" }));
    await screen.findByText("0/3 lines ready");
    const send = screen.getByRole("button", { name: "Send to Vault" }) as HTMLButtonElement;
    expect([screen.queryByText("0/3 complete") !== null, send.disabled]).toEqual([true, true]);
    // The session's save is slow: a line is done (its tick, the counts) before its save lands.
    const letSavesGo = shell.holdOn(/INSERT INTO voicelab_session/);
    await answer(1);
    await screen.findByText("1/3 lines ready");
    expect([screen.queryByText("Generating line 2 of 3...") !== null, screen.queryByText("1/3 complete") !== null, send.disabled]).toEqual([true, true, true]);
    letSavesGo();
    await answer(2);
    await screen.findByText("3/3 lines ready");
    await waitFor(() => expect(send.disabled).toBe(false));
    // One line voiced again: the vault waits for it too.
    fireEvent.click(screen.getAllByRole("button", { name: "Regenerate" })[1]);
    await waitFor(() => expect(send.disabled).toBe(true));
    await answer(1);
    await waitFor(() => expect(send.disabled).toBe(false));
  });

  it("Regenerate All during an outage: every line keeps its take until its new one is written, a failed line keeps it for good, and the end says how many failed", async () => {
    renderApp();
    fireEvent.change(await screen.findByPlaceholderText(/Paste your script here/), { target: { value: "One. Two. Three. Four." } });
    fireEvent.click(screen.getByRole("button", { name: "Generate All" }));
    await answer(4);
    await screen.findByText("4/4 lines ready");
    const total = () => document.querySelector(".tl-time")!.textContent!.split(" / ")[1];
    const clips = () => document.querySelectorAll(".tl-clip:not(.tl-clip--music)").length;
    await waitFor(() => expect([total(), clips(), getState().buffers.size]).toEqual(["0:06", 4, 4]));
    const before = storedLines().map((l) => l.audio_path);
    const cleared = shell.calls.filter((c) => c.cmd === "clear_session_audio").length;

    outage = new Set(["Three.", "Four."]);
    fireEvent.click(screen.getByRole("button", { name: "Regenerate All" }));
    await screen.findByText("0/4 complete");
    // Nothing is thrown away while the new takes are on their way.
    expect([total(), clips(), getState().buffers.size, screen.getByText("4/4 lines ready") !== null]).toEqual(["0:06", 4, 4, true]);
    await answer(4);
    await screen.findByText("2 of 4 lines could not be regenerated; each shows why and keeps the audio it had.");
    const rows = screen.getAllByTestId("voicelab-line");
    expect(rows.map((row) => row.textContent?.includes("API error (503 Service Unavailable): upstream unavailable"))).toEqual([false, false, true, true]);
    expect([total(), clips(), getState().buffers.size]).toEqual(["0:06", 4, 4]);
    // A kept take is audio like any other: the line counts as ready, and the vault's MP3 takes it.
    screen.getByText("4/4 lines ready");
    // The session's files were left alone, and every stored line still names its file.
    expect(shell.calls.filter((c) => c.cmd === "clear_session_audio")).toHaveLength(cleared);
    await waitFor(() => expect(storedLines().map((l) => l.audio_path)).toEqual(before));
    fireEvent.click(screen.getByRole("button", { name: "Send to Vault" }));
    const dialog = await screen.findByRole("dialog", { name: "Send to Vault" });
    expect([dialog.querySelector(".stv-ready")?.textContent, dialog.querySelector(".stv-count")?.textContent, dialog.textContent?.includes("missing audio")]).toEqual([
      "Audio Ready",
      "4/4 lines generated",
      false,
    ]);
  });

  it("a run that voiced nothing leaves the stored voiced session, music and all, to Continue Last Session", async () => {
    const voiced = [0, 1].map((i) => ({ id: `l${i}`, text: `Kept ${i}.`, audio_path: `/x/audio/s_${i}.mp3`, duration: 2, waveform: null, alignment: null }));
    await saveVoiceLabSession("s", voiced, 80, "/m/song.mp3", -12, 1.5);
    const stored = () => db.prepare("SELECT session_id, lines_json, voice_volume, music_file_path, music_volume_db, music_start_time FROM voicelab_session").all();
    const before = stored();
    renderApp();
    const box = await screen.findByPlaceholderText(/Paste your script here/);
    outage = new Set(["New one.", "New two."]);
    fireEvent.change(box, { target: { value: "New one. New two." } });
    fireEvent.keyDown(box, { key: "Enter" });
    await answer(2);
    await screen.findByText("2 of 2 lines could not be generated; each shows why.");
    // The run saved after each line, before it ended: none of its saves replaced the stored row.
    expect(stored()).toEqual(before);

    fireEvent.click(screen.getByRole("button", { name: "New Script" }));
    fireEvent.click(await screen.findByRole("button", { name: "Continue Last Session" }));
    await screen.findByText("2/2 lines ready");
    expect(screen.getAllByLabelText(/^Line \d$/).map((b) => (b as HTMLTextAreaElement).value)).toEqual(["Kept 0.", "Kept 1."]);
    await waitFor(() => expect(getState().music?.fileName).toBe("song.mp3"));
  });

  it("a music file over the size a read takes is refused before it is read, and the banner says so with the limit", async () => {
    shell.uninstall();
    shell = installSqlShell(db, {
      ...shellHandlers,
      "plugin:dialog|open": () => "/m/studio take.wav",
      "plugin:fs|read_file": ({ path }) => {
        const name = new TextDecoder().decode(path as Uint8Array);
        if (name === "/m/studio take.wav") throw `failed to read file ${name}: the file is larger than 134217728 bytes`;
        return new Uint8Array([1, 2, 3]);
      },
    });
    renderApp();
    fireEvent.change(await screen.findByPlaceholderText(/Paste your script here/), { target: { value: "One." } });
    fireEvent.click(screen.getByRole("button", { name: "Generate All" }));
    await answer(1);
    await screen.findByText("1/1 lines ready");
    fireEvent.click(screen.getByRole("button", { name: "Upload Music" }));
    expect((await screen.findByRole("status")).textContent).toBe('The music file "studio take.wav" could not be loaded: it is larger than 128 MiB.');
    expect([getState().music, getState().musicFilePath]).toEqual([null, null]);
  });

  it.each([
    ["switched on in the dialog", false],
    ["on as the dialog opens", true],
  ])("Format with AI failing, %s: the switch goes back off over the plain script, and opening again does not retry", async (_name, storedOn) => {
    if (storedOn) localStorage.setItem("quorvantis-vault-format-script", "true");
    shell.uninstall();
    shell = installSqlShell(db, { ...shellHandlers, reformat_script_for_vault: () => Promise.reject("Claude is unavailable") });
    const reformats = () => shell.calls.filter((c) => c.cmd === "reformat_script_for_vault").length;
    renderApp();
    fireEvent.change(await screen.findByPlaceholderText(/Paste your script here/), { target: { value: "One. Two." } });
    fireEvent.click(screen.getByRole("button", { name: "Generate All" }));
    await answer(2);
    await screen.findByText("2/2 lines ready");
    const send = screen.getByRole("button", { name: "Send to Vault" });
    await waitFor(() => expect((send as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(send);
    let dialog = await screen.findByRole("dialog", { name: "Send to Vault" });
    if (!storedOn) fireEvent.click(screen.getByRole("switch", { name: "Format with AI" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Claude is unavailable");
    const box = () => dialog.querySelector("textarea") as HTMLTextAreaElement;
    await waitFor(() => expect(box()).not.toBeNull());
    expect([
      screen.getByRole("switch", { name: "Format with AI" }).getAttribute("aria-checked"),
      dialog.querySelector(".stv-label")?.textContent,
      box().value,
      localStorage.getItem("quorvantis-vault-format-script"),
      reformats(),
    ]).toEqual(["false", "Script (edit as needed)", "One. Two.", "false", 1]);

    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(send);
    dialog = await screen.findByRole("dialog", { name: "Send to Vault" });
    await waitFor(() => expect(box().value).toBe("One. Two."));
    expect([screen.getByRole("switch", { name: "Format with AI" }).getAttribute("aria-checked"), screen.queryByRole("alert"), reformats()]).toEqual(["false", null, 1]);
  });

  it("the voice picker stays as it was from the entry to the editor: still open, its voices loaded once", async () => {
    renderApp();
    fireEvent.change(await screen.findByPlaceholderText(/Paste your script here/), { target: { value: "One. Two." } });
    const header = screen.getByRole("button", { name: /Voice Settings/ });
    fireEvent.click(header);
    await waitFor(() => expect(shell.calls.filter((c) => c.cmd === "get_elevenlabs_voices")).toHaveLength(1));
    fireEvent.click(screen.getByRole("button", { name: "Generate All" }));
    await screen.findByText("0/2 lines ready");
    expect(screen.getByRole("button", { name: /Voice Settings/ })).toBe(header);
    expect(header.getAttribute("aria-expanded")).toBe("true");
    await answer(2);
    await screen.findByText("2/2 lines ready");
    expect(shell.calls.filter((c) => c.cmd === "get_elevenlabs_voices")).toHaveLength(1);
  });

  it("offline, the account's voices are said to be unloadable, with a way to try again, never 'none yet'", async () => {
    let online = false;
    shell.uninstall();
    shell = installSqlShell(db, {
      ...shellHandlers,
      get_elevenlabs_voices: () => {
        if (!online) throw "get_elevenlabs_voices: the application is not reachable (Failed to fetch)";
        return [{ voice_id: "acc-1", name: "Account Voice", category: "cloned" }];
      },
    });
    renderApp();
    fireEvent.click(await screen.findByRole("button", { name: /Voice Settings/ }));
    const failure = await screen.findByRole("alert");
    expect([failure.textContent, screen.queryByText("No custom voices yet")]).toEqual(["Your voices could not be loaded.Try again", null]);
    online = true;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await screen.findByText("Account Voice");
    expect(screen.queryByText("Your voices could not be loaded.")).toBeNull();
  });

  it("a 404 shows the voice hint on the line, and the fallback voice is stored without owner id", async () => {
    localStorage.setItem("quorvantis-selected-voice", JSON.stringify({ voice_id: "lib-voice", public_owner_id: "owner-1", name: "Lib" }));
    resetStoreForTests();
    renderApp();
    fireEvent.change(await screen.findByPlaceholderText(/Paste your script here/), { target: { value: "Fine line. Broken line." } });
    fireEvent.click(screen.getByRole("button", { name: "Generate All" }));
    await answer(2);
    await screen.findByText("Voice not found (404). Try selecting a default voice from Voice Settings.");
    await screen.findByText("1/2 lines ready");
    expect(JSON.parse(localStorage.getItem("quorvantis-selected-voice")!)).toEqual({ voice_id: "21m00Tcm4TlvDq8ikWAM", name: "Rachel" });
    // The run used the library voice through the task route: its owner id went along.
    const calls = shell.calls.filter((c) => c.cmd === "generate_line_audio");
    expect(calls.map((c) => c.args.publicOwnerId)).toEqual(["owner-1", "owner-1"]);
  });

  it.each([
    ["its text", { text: "Changed." }, (row: HTMLElement) => expect((row.querySelector("textarea") as HTMLTextAreaElement).value).toBe("Changed.")],
    ["an error", { error: "Boom" }, (row: HTMLElement) => expect([row.textContent?.includes("Boom"), row.querySelector("[aria-label=Failed]") !== null]).toEqual([true, true])],
    ["generating", { isGenerating: true }, (row: HTMLElement) => expect(row.querySelector("[aria-label=Generating]")).not.toBeNull()],
    ["no file", { audioPath: null }, (row: HTMLElement) => expect(row.querySelector("[aria-label='No audio']")).not.toBeNull()],
    ["playing", { isPlaying: true }, (row: HTMLElement) => expect(row.textContent).toContain("Playing...")],
  ])("a row shows a change of %s, however its waveform changed before", async (_name, patch, shows) => {
    renderApp();
    fireEvent.change(await screen.findByPlaceholderText(/Paste your script here/), { target: { value: "One." } });
    fireEvent.click(screen.getByRole("button", { name: "Generate All" }));
    await answer(1);
    await screen.findByText("1/1 lines ready");
    const id = getState().lines[0].id;
    act(() => patchLine(id, { waveform: { peaks: [0.5, 0.5], duration: 1 } }));
    act(() => patchLine(id, patch));
    shows(screen.getByTestId("voicelab-line"));
  });

  it("every row icon is drawn from a symbol the page holds, and the rows share one set of symbols", async () => {
    renderApp();
    fireEvent.change(await screen.findByPlaceholderText(/Paste your script here/), { target: { value: "One. Two." } });
    fireEvent.click(screen.getByRole("button", { name: "Generate All" }));
    await answer(1);
    await screen.findByText("1/2 lines ready");
    const rows = screen.getAllByTestId("voicelab-line");
    // Done, still generating: the Check and the spinner, then the five icons each row always has.
    const shown = rows.map((row) => [...row.querySelectorAll("use")].map((use) => use.getAttribute("href")));
    expect(shown.map((hrefs) => hrefs.length)).toEqual([5, 5]);
    for (const href of shown.flat()) {
      const symbol = document.querySelector(href!);
      expect([href, symbol?.tagName.toLowerCase(), (symbol?.firstElementChild?.childElementCount ?? 0) > 0]).toEqual([href, "symbol", true]);
    }
    expect(new Set([...document.querySelectorAll("symbol")].map((el) => el.id)).size).toBe(document.querySelectorAll("symbol").length);
  });

  it.each([
    ["sizes text boxes itself", true, ""],
    ["does not size text boxes", false, "0px"],
  ])("where the style sheet %s, the rows' text boxes get heights %#", async (_name, supported, height) => {
    vi.stubGlobal("CSS", { supports: (property: string, value: string) => supported && property === "field-sizing" && value === "content" });
    renderApp();
    fireEvent.change(await screen.findByPlaceholderText(/Paste your script here/), { target: { value: "One. Two." } });
    fireEvent.click(screen.getByRole("button", { name: "Generate All" }));
    await screen.findByText("0/2 lines ready");
    // An inline height would override the style sheet's own sizing; without it the rows are measured.
    expect(screen.getAllByLabelText(/^Line \d$/).map((box) => (box as HTMLTextAreaElement).style.height)).toEqual([height, height]);
  });

  it("continuing the stored session decodes each line's file, one it cannot read aside, however late the rows are drawn", async () => {
    const saved = (i: number) => ({ id: `l${i}`, text: `Line ${i}.`, audio_path: `/x/audio/s_${i}.mp3`, duration: 2, waveform: null, alignment: null });
    await saveVoiceLabSession("s", [0, 1, 2].map(saved));
    // The one-call read answers line 1 (packed as the lengths, then the bytes) and leaves lines 2 and 3
    // to the fs plugin, which cannot read line 2 and holds line 3 back until the rows are drawn.
    let releaseLast = () => {};
    const last = new Promise<void>((resolve) => (releaseLast = resolve));
    shell.uninstall();
    shell = installSqlShell(db, {
      ...shellHandlers,
      read_line_audio_files: () => new Uint8Array([4, 0, 0, 0, ...new Array(8).fill(0xff), 1, 2, 3, 4]),
      "plugin:fs|read_file": async ({ path }) => {
        const name = new TextDecoder().decode(path as Uint8Array);
        if (name.endsWith("_1.mp3")) throw `failed to open file ${name}: No such file or directory`;
        await last;
        return new Uint8Array([5, 6, 7]);
      },
    });
    renderApp();
    const resume = await screen.findByRole("button", { name: "Continue Last Session" });
    // Line 1's clip is decoded long after the continue began (a batch of clips is due), still before
    // the rows are drawn.
    const now = performance.now.bind(performance);
    fireEvent.click(resume);
    vi.spyOn(performance, "now").mockImplementation(() => now() + 10000);
    await screen.findByText("Line 2.");
    releaseLast();
    await waitFor(() => expect(screen.getByTestId("timeline").dataset.buffers).toBe("2"));
    expect(screen.getAllByLabelText(/^Line \d$/).map((b) => (b as HTMLTextAreaElement).value)).toEqual(["Line 0.", "Line 1.", "Line 2."]);
    const s = getState();
    expect(s.lines.map((l) => [s.buffers.has(l.id), s.untrimmed.has(l.id), (l.waveform?.peaks.length ?? 0) > 0])).toEqual([
      [true, true, true],
      [false, false, false],
      [true, true, true],
    ]);
    expect(vi.mocked(console.error)).toHaveBeenCalledWith("[VoiceLab]", "Reloading line 2 failed:", "failed to open file /x/audio/s_1.mp3: No such file or directory");
  });

  it.each([
    ["is gone", "failed to open file /m/song.mp3: No such file or directory", () => false, 'The music file "song.mp3" is no longer there; the session continues without music.'],
    ["cannot be read", "forbidden path: /m/song.mp3", () => {
      throw "forbidden path: /m/song.mp3";
    }, 'The music file "song.mp3" could not be loaded; the session continues without music.'],
  ])("continuing a session whose music file %s says so and goes on without music", async (_name, readError, exists, message) => {
    await saveVoiceLabSession("s", [{ id: "l0", text: "Line 0.", audio_path: "/x/audio/s_0.mp3", duration: 2, waveform: null, alignment: null }], 100, "/m/song.mp3");
    shell.uninstall();
    shell = installSqlShell(db, {
      ...shellHandlers,
      "plugin:fs|read_file": ({ path }) => {
        if (new TextDecoder().decode(path as Uint8Array) === "/m/song.mp3") throw readError;
        return new Uint8Array([1, 2, 3]);
      },
      "plugin:fs|exists": exists,
    });
    renderApp();
    fireEvent.click(await screen.findByRole("button", { name: "Continue Last Session" }));
    expect((await screen.findByRole("status")).textContent).toBe(message);
    expect([getState().music, getState().musicFilePath, getState().lines.length]).toEqual([null, null, 1]);
  });

  it("the timeline follows a stop: a playhead back at the start scrolls a scrolled view back, smoothly", async () => {
    await saveVoiceLabSession("s", [0, 1, 2].map((i) => ({ id: `l${i}`, text: `Line ${i}.`, audio_path: `/x/audio/s_${i}.mp3`, duration: 2, waveform: null, alignment: null })));
    renderApp();
    fireEvent.click(await screen.findByRole("button", { name: "Continue Last Session" }));
    await screen.findByText("Line 2.");
    const view = document.querySelector<HTMLDivElement>(".tl-view")!;
    const scrollTo = vi.fn();
    view.scrollTo = scrollTo as typeof view.scrollTo;
    view.scrollLeft = 300;
    act(() => setState({ playhead: 4 }));
    expect(scrollTo).not.toHaveBeenCalled();
    act(() => setState({ playhead: 0 }));
    expect(scrollTo).toHaveBeenCalledWith({ left: 0, behavior: "smooth" });
  });

  it("a long session's rows: the first drawn at once, one as it comes into view, the rest while the page is idle", async () => {
    await saveVoiceLabSession("s", Array.from({ length: 40 }, (_, i) => ({ id: `l${i}`, text: `Line ${i}.`, audio_path: null, duration: 0, waveform: null, alignment: null })));
    const watched = new Map<Element, IntersectionObserverCallback>();
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(private readonly callback: IntersectionObserverCallback) {}
        observe(el: Element) {
          watched.set(el, this.callback);
        }
        unobserve(el: Element) {
          watched.delete(el);
        }
        disconnect() {}
      },
    );
    const idle = new Map<number, () => void>();
    let ids = 0;
    vi.stubGlobal("requestIdleCallback", (work: () => void) => (idle.set(++ids, work), ids));
    vi.stubGlobal("cancelIdleCallback", (id: number) => idle.delete(id));
    const texts = () => screen.getAllByLabelText(/^Line \d+$/).map((b) => (b as HTMLTextAreaElement).value);
    const pending = () => [...document.querySelectorAll(".vl-row--pending")];
    renderApp();
    fireEvent.click(await screen.findByRole("button", { name: "Continue Last Session" }));
    await screen.findByText("Line 15.");
    expect([screen.getAllByTestId("voicelab-line").length, pending().length]).toEqual([16, 24]);
    // Scrolled to line 31: its stand-in is drawn, in its place.
    const standIn = pending()[15];
    act(() => watched.get(standIn)!([{ target: standIn, isIntersecting: true } as unknown as IntersectionObserverEntry], {} as IntersectionObserver));
    await screen.findByText("Line 31.");
    expect(texts().slice(15)).toEqual(["Line 15.", "Line 31."]);
    // Idle time draws the rest, a few rows each time, in order.
    for (let turns = 0; idle.size > 0 && turns < 10; turns++) {
      const [id, work] = [...idle][0];
      idle.delete(id);
      act(work);
    }
    expect([pending().length, texts()]).toEqual([0, Array.from({ length: 40 }, (_, i) => `Line ${i}.`)]);
  });

  it("reordered lines keep their own files: a moved line regenerates into a free file number", async () => {
    renderApp();
    fireEvent.change(await screen.findByPlaceholderText(/Paste your script here/), { target: { value: "One. Two. Three." } });
    fireEvent.click(screen.getByRole("button", { name: "Generate All" }));
    await answer(3);
    await screen.findByText("3/3 lines ready");
    // Drag line 3 to the top with its handle.
    const rows = screen.getAllByTestId("voicelab-line");
    rows.forEach((row, i) => (row.getBoundingClientRect = () => ({ top: i * 50, height: 50, bottom: i * 50 + 50, left: 0, right: 500, width: 500, x: 0, y: i * 50, toJSON() {} })));
    const handle = screen.getAllByRole("button", { name: "Drag to reorder" })[2];
    fireEvent.pointerDown(handle, { clientY: 125 });
    fireEvent.pointerMove(handle, { clientY: 5 });
    fireEvent.pointerUp(handle, { clientY: 5 });
    await waitFor(() => expect(screen.getAllByLabelText(/^Line \d$/).map((b) => (b as HTMLTextAreaElement).value)).toEqual(["Three.", "One.", "Two."]));
    fireEvent.click(screen.getAllByRole("button", { name: "Regenerate" })[0]);
    await answer(1);
    await waitFor(() => expect(storedLines().map((l) => l.audio_path?.replace(/^.*_(\d+)\.mp3$/, "$1"))).toEqual(["2", "0", "1"]));
    const regen = shell.calls.filter((c) => c.cmd === "generate_line_audio").at(-1)!;
    expect([regen.args.text, regen.args.lineIndex]).toEqual(["Three.", 2]);
  });
});
