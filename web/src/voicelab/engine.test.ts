import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetLineFilesReaderForTests, type LineFilesReply, type LineFilesRequest } from "../data/lineFilesReader";
import { installSqlShell, openTestDatabase } from "../data/testing/sqliteShell";
import { resetTransportForTests, TOKEN_STORAGE_KEY } from "../platform/transport";
import { installFakeShell } from "../platform/testing/fakeShell";
import { readLineFiles, saveSessionLines } from "./engine";
import type { VoiceLabLine } from "./lines";

// A file's bytes are its number, twice; "missing" files fail the way the fs plugin fails.
const bytesOf = (path: string) => {
  const n = Number(/(\d+)\.mp3$/.exec(path)![1]);
  return [n, n];
};
const missing = (path: string) => `failed to open file ${path}: No such file or directory`;
const paths = (count: number) => Array.from({ length: count }, (_, i) => `/x/audio/temp/s_${i}.mp3`);
// The one-call read as the program answers it: paths as bytes joined by NUL in; out, each file's
// length (4 bytes, little-endian; 0xFFFFFFFF for a file it leaves out), then the files' bytes.
const pathsOf = (args: Record<string, unknown>) => new TextDecoder().decode(args.paths as Uint8Array).split("\0");
// A file read alone: a bytes call of the fs plugin, its path as bytes, answered with the file's bytes.
const pathOf = (args: Record<string, unknown>) => new TextDecoder().decode(args.path as Uint8Array);
const packed = (files: (number[] | null)[]) =>
  new Uint8Array([...new Uint8Array(new Uint32Array(files.map((file) => (file ? file.length : 0xffffffff))).buffer), ...files.flatMap((file) => file ?? [])]);

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => {
  shell?.uninstall();
  vi.restoreAllMocks();
});

describe("readLineFiles", () => {
  const someLeftOut = (p: string) => (p.endsWith("_1.mp3") ? null : p.endsWith("_2.mp3") ? [] : bytesOf(p));
  it.each([
    // name, files, what the one-call read answers per path, calls made (one call's paths, or a file read
    // alone), whether the answer arrives a byte at a time
    ["all in one call each 20 files", 43, (p: string) => bytesOf(p), ["20", "20", "3"], false],
    ["a file the call leaves out is read alone", 3, (p: string) => (p.endsWith("_1.mp3") ? null : bytesOf(p)), ["3", "/x/audio/temp/s_1.mp3"], false],
    ["an empty file is a file", 2, (p: string) => (p.endsWith("_1.mp3") ? [] : bytesOf(p)), ["2"], false],
    ["an answer arriving a byte at a time", 4, someLeftOut, ["4", "/x/audio/temp/s_1.mp3"], true],
    ["a failed call: every file read alone", 2, "fail" as const, ["2", "/x/audio/temp/s_0.mp3", "/x/audio/temp/s_1.mp3"], false],
  ])("%s", async (_name, count, answer, calls, bytewise) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    shell = installFakeShell({
      read_line_audio_files: (args) => {
        if (answer === "fail") throw "Failed to resolve audio temp directory: it is a link, which is not followed here";
        const bytes = packed(pathsOf(args).map(answer));
        if (!bytewise) return bytes;
        return new ReadableStream({
          start(controller) {
            for (const byte of bytes) controller.enqueue(new Uint8Array([byte]));
            controller.close();
          },
        });
      },
      "plugin:fs|read_file": (args) => new Uint8Array(bytesOf(pathOf(args))),
    });
    const read = await Promise.all(readLineFiles(paths(count)));
    const expected = paths(count).map((p) => (answer !== "fail" && answer(p)) || bytesOf(p));
    expect(read.map((bytes) => [...new Uint8Array(bytes)])).toEqual(expected);
    expect(shell.calls.map(({ cmd, args }) => (cmd === "plugin:fs|read_file" ? pathOf(args) : String(pathsOf(args).length)))).toEqual(calls);
  });

  it("keeps the fs plugin's error for a file it cannot read, and its budget for one read alone", async () => {
    // The plugin refuses a file over the caller's bound before reading it; here _2.mp3 is 40 MiB.
    const sizeOf = (path: string) => (path.endsWith("_2.mp3") ? 40 << 20 : 2);
    shell = installFakeShell({
      read_line_audio_files: (args) => packed(pathsOf(args).map(() => null)),
      "plugin:fs|read_file": (args) => {
        const path = pathOf(args);
        if (path.endsWith("_1.mp3")) throw missing(path);
        if (sizeOf(path) > (args.maxBytes as number)) throw `failed to read file ${path}: the file is larger than ${String(args.maxBytes)} bytes`;
        return new Uint8Array(bytesOf(path));
      },
    });
    const [first, second, third] = readLineFiles(paths(3));
    expect([...new Uint8Array(await first)]).toEqual([0, 0]);
    await expect(second).rejects.toBe(missing("/x/audio/temp/s_1.mp3"));
    await expect(third).rejects.toBe("failed to read file /x/audio/temp/s_2.mp3: the file is larger than 33554432 bytes");
    expect(shell.calls.filter(({ cmd }) => cmd === "plugin:fs|read_file").map(({ args }) => args.maxBytes)).toEqual([32 << 20, 32 << 20, 32 << 20]);
  });
});

describe("readLineFiles in a worker", () => {
  let asked: LineFilesRequest[] = [];
  // Serve mode, where the page's own calls go over fetch: answers read_line_audio_files, noting each call.
  const pageCalls: number[] = [];
  beforeEach(() => {
    resetLineFilesReaderForTests();
    resetTransportForTests();
    delete window.webkit;
    sessionStorage.setItem(TOKEN_STORAGE_KEY, "t");
    asked = [];
    pageCalls.length = 0;
    vi.stubGlobal("fetch", async (_url: string, init: RequestInit) => {
      const names = new TextDecoder().decode(await (init.body as Blob).arrayBuffer()).split("\0");
      pageCalls.push(names.length);
      return new Response(packed(names.map(bytesOf)), { status: 200, headers: { "Content-Type": "application/octet-stream" } });
    });
  });
  afterEach(() => {
    resetLineFilesReaderForTests();
    resetTransportForTests();
    sessionStorage.clear();
  });

  // A stand-in for the reading worker: it answers each read as `behave` says, from the same files, and
  // once terminated answers nothing more.
  const fakeWorker = (behave: "reads" | "cannot start" | "fails after the first file") =>
    class {
      onmessage: ((e: MessageEvent<LineFilesReply>) => void) | null = null;
      onerror: ((e: Event) => void) | null = null;
      stopped = false;
      postMessage(request: LineFilesRequest) {
        asked.push(request);
        const { id, paths: names, count } = request;
        const files = new TextDecoder().decode(names).split("\0");
        const reply = (data: LineFilesReply) => this.stopped || this.onmessage?.({ data } as MessageEvent<LineFilesReply>);
        setTimeout(() => {
          if (this.stopped) return;
          if (behave === "cannot start") return this.onerror?.(new Event("error"));
          files.slice(0, behave === "reads" ? count : 1).forEach((p, index) => reply({ id, index, file: new Uint8Array(bytesOf(p)).buffer }));
          reply(behave === "reads" ? { id, end: true } : { id, error: "read_line_audio_files: the application is not reachable (Failed to fetch)" });
        });
      }
      terminate() {
        this.stopped = true;
      }
    };

  it.each([
    // how the worker behaves, the page's own calls (paths per call)
    ["reads", []],
    ["cannot start", [20, 5]],
    ["fails after the first file", [20, 5]],
  ] as const)("a worker that %s: every file arrives, the page asking itself only where the worker did not answer", async (behave, calls) => {
    vi.stubGlobal("Worker", fakeWorker(behave));
    const read = await Promise.all(readLineFiles(paths(25)));
    expect(read.map((bytes) => [...new Uint8Array(bytes)])).toEqual(paths(25).map(bytesOf));
    expect(pageCalls).toEqual(calls);
    // The worker's calls carry the page's token.
    expect(asked.map((request) => request.headers.Authorization)).toEqual(["Bearer t", "Bearer t"]);
  });

  it("in the application's window the page reads the files itself: a worker's call would come from no page", async () => {
    vi.stubGlobal("Worker", fakeWorker("reads"));
    shell = installFakeShell({ read_line_audio_files: (args) => packed(pathsOf(args).map(bytesOf)) });
    const read = await Promise.all(readLineFiles(paths(3)));
    expect(read.map((bytes) => [...new Uint8Array(bytes)])).toEqual(paths(3).map(bytesOf));
    expect([asked.length, shell.calls.length]).toEqual([0, 1]);
  });
});

describe("saveSessionLines", () => {
  it("stores the lines as last asked when an earlier save is slower", async () => {
    const db = openTestDatabase();
    let releaseFirst = () => {};
    const firstHeld = new Promise<void>((resolve) => (releaseFirst = resolve));
    let writes = 0;
    const sql = installSqlShell(db, {
      "plugin:sql|execute": async ({ query, values }) => {
        if (/INSERT INTO voicelab_session/.test(query as string) && ++writes === 1) await firstHeld;
        db.prepare(query as string).run(...(values as unknown[]));
        return { rowsAffected: 1, lastInsertId: 0 };
      },
    });
    try {
      const line = (i: number, audioPath: string | null): VoiceLabLine =>
        ({ id: `l${i}`, index: i, text: `t${i}`, audioPath, isGenerating: false, isPlaying: false, error: null });
      const first = saveSessionLines([line(0, "/a/s_0.mp3"), line(1, null)], "s");
      const second = saveSessionLines([line(0, "/a/s_0.mp3"), line(1, "/a/s_1.mp3")], "s");
      await new Promise((resolve) => setTimeout(resolve, 20));
      releaseFirst();
      await Promise.all([first, second]);
      const row = db.prepare("SELECT lines_json FROM voicelab_session WHERE id = 1").get() as { lines_json: string };
      expect(JSON.parse(row.lines_json).map((l: { audio_path: string | null }) => l.audio_path)).toEqual(["/a/s_0.mp3", "/a/s_1.mp3"]);
    } finally {
      sql.uninstall();
    }
  });

  const line = (i: number, audioPath: string | null, error: string | null = null): VoiceLabLine =>
    ({ id: `l${i}`, index: i, text: `t${i}`, audioPath, isGenerating: false, isPlaying: false, error });
  it.each([
    ["a new session that voiced nothing keeps a stored session with audio", "old", [line(0, "/a/old_0.mp3")], "new", [line(0, null, "upstream unavailable")], "old"],
    ["a new session with audio of its own replaces it", "old", [line(0, "/a/old_0.mp3")], "new", [line(0, null, "upstream unavailable"), line(1, "/a/new_1.mp3")], "new"],
    ["a stored session without audio is replaced", "old", [line(0, null)], "new", [line(0, null, "upstream unavailable")], "new"],
    ["the same session is saved whatever it holds", "old", [line(0, "/a/old_0.mp3")], "old", [line(0, null)], "old"],
  ])("%s", async (_name, storedId, storedLines, sessionId, lines, kept) => {
    const db = openTestDatabase();
    const sql = installSqlShell(db);
    try {
      await saveSessionLines(storedLines, storedId);
      await saveSessionLines(lines, sessionId);
      const row = db.prepare("SELECT session_id, lines_json FROM voicelab_session WHERE id = 1").get() as { session_id: string; lines_json: string };
      const expected = kept === sessionId ? lines : storedLines;
      expect([row.session_id, JSON.parse(row.lines_json).map((l: { audio_path: string | null }) => l.audio_path)]).toEqual([kept, expected.map((l) => l.audioPath)]);
    } finally {
      sql.uninstall();
    }
  });
});
