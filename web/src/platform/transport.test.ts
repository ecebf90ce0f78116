import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke, invokeBytes } from "./invoke";
import { emitLocalForTests, listen } from "./events";
import { TOKEN_STORAGE_KEY, resetTransportForTests } from "./transport";
import { getShellConfig, resetShellConfigForTests } from "./config";
import { fs } from "./plugins/fs";
import { updater } from "./plugins/updater";

function jsonResponse(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json" },
  });
}

beforeEach(() => {
  resetTransportForTests();
  sessionStorage.clear();
  delete window.webkit;
  window.history.replaceState(null, "", "/");
});

afterEach(() => {
  resetTransportForTests();
  delete window.webkit;
});

describe("serve transport", () => {
  it("takes the token from the fragment once, removes it and keeps it for the tab", async () => {
    window.history.replaceState(null, "", "/settings?x=1#token=abc123");
    const fetchMock = vi.fn(async () => jsonResponse(200, 0));
    vi.stubGlobal("fetch", fetchMock);

    await expect(invoke("get_quota_usage", {})).resolves.toBe(0);

    expect(window.location.hash).toBe("");
    expect(window.location.pathname + window.location.search).toBe("/settings?x=1");
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBe("abc123");
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/ipc/get_quota_usage");
    expect(init.method).toBe("POST");
    expect(new Headers(init.headers).get("Authorization")).toBe("Bearer abc123");
    expect(new Headers(init.headers).get("Content-Type")).toBe("application/json");
    expect(JSON.parse(init.body as string)).toEqual({});
  });

  it("keeps using the stored token after a reload without a fragment", async () => {
    sessionStorage.setItem(TOKEN_STORAGE_KEY, "stored");
    const fetchMock = vi.fn(async () => jsonResponse(200, null));
    vi.stubGlobal("fetch", fetchMock);
    await invoke("x");
    const init = (fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(new Headers(init.headers).get("Authorization")).toBe("Bearer stored");
  });

  it("sends arguments of a megabyte and more as a Blob of the same JSON text, still typed as JSON", async () => {
    sessionStorage.setItem(TOKEN_STORAGE_KEY, "t");
    const fetchMock = vi.fn(async () => jsonResponse(200, "ok"));
    vi.stubGlobal("fetch", fetchMock);
    const pcm = "A".repeat(1 << 20);
    await expect(invoke("encode_mp3", { pcm })).resolves.toBe("ok");
    const init = (fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(init.body).toBeInstanceOf(Blob);
    expect(JSON.parse(await (init.body as Blob).text())).toEqual({ pcm });
    expect(new Headers(init.headers).get("Content-Type")).toBe("application/json");
  });

  it("percent-encodes the command name and sends the arguments as the body", async () => {
    sessionStorage.setItem(TOKEN_STORAGE_KEY, "t");
    const fetchMock = vi.fn(async () => jsonResponse(200, [1, 2]));
    vi.stubGlobal("fetch", fetchMock);
    await expect(
      invoke("plugin:sql|select", { db: "sqlite:a.db", query: "SELECT ?", values: [1] }),
    ).resolves.toEqual([1, 2]);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/ipc/plugin%3Asql%7Cselect");
    expect(JSON.parse(init.body as string)).toEqual({
      db: "sqlite:a.db",
      query: "SELECT ?",
      values: [1],
    });
  });

  it.each([
    { status: 400, body: JSON.stringify("Missing field: query"), text: "Missing field: query" },
    { status: 400, body: "not json", text: "not json" },
    { status: 401, body: "", text: /not authorised/ },
    { status: 403, body: "", text: /refused/ },
    { status: 500, body: "boom", text: /HTTP 500/ },
  ])("rejects HTTP $status with a text", async ({ status, body, text }) => {
    sessionStorage.setItem(TOKEN_STORAGE_KEY, "t");
    vi.stubGlobal("fetch", vi.fn(async () => new Response(body, { status })));
    const error = await invoke("cmd").then(
      () => null,
      (e: unknown) => e,
    );
    expect(typeof error).toBe("string");
    if (typeof text === "string") expect(error).toBe(text);
    else expect(error).toMatch(text);
  });

  it.each([
    { args: {}, sentArgs: null },
    { args: { path: "/a b/ü.bin", n: 1 }, sentArgs: { path: "/a b/ü.bin", n: 1 } },
  ])("sends a bytes call as the raw bytes, named in a header beside the other arguments ($sentArgs)", async ({ args, sentArgs }) => {
    sessionStorage.setItem(TOKEN_STORAGE_KEY, "t");
    const answer = new Uint8Array([255, 251, 0, 7]);
    const fetchMock = vi.fn(async () => new Response(answer, { status: 200, headers: { "Content-Type": "application/octet-stream" } }));
    vi.stubGlobal("fetch", fetchMock);
    const bytes = new Uint8Array([0, 1, 2, 255]);
    const value = await invokeBytes("plugin:x|put", "data", bytes, args);
    expect(value).toBeInstanceOf(Uint8Array);
    expect(Array.from(value)).toEqual([255, 251, 0, 7]);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/ipc/plugin%3Ax%7Cput");
    const headers = new Headers(init.headers);
    expect([init.method, headers.get("Authorization"), headers.get("Content-Type"), headers.get("X-Bytes-Argument")]).toEqual([
      "POST",
      "Bearer t",
      "application/octet-stream",
      "data",
    ]);
    const sent = headers.get("X-Arguments");
    expect(sent === null ? null : JSON.parse(decodeURIComponent(sent))).toEqual(sentArgs);
    expect(init.body).toBeInstanceOf(Blob);
    expect(Array.from(new Uint8Array(await (init.body as Blob).arrayBuffer()))).toEqual([0, 1, 2, 255]);
  });

  it("answers a bytes call's JSON value as its value and rejects its errors as a JSON call's", async () => {
    sessionStorage.setItem(TOKEN_STORAGE_KEY, "t");
    vi.stubGlobal("fetch", vi.fn(async () => jsonResponse(200, { saved: 4 })));
    await expect(invokeBytes("put", "data", new Uint8Array(4))).resolves.toEqual({ saved: 4 });
    vi.stubGlobal("fetch", vi.fn(async () => jsonResponse(400, "PCM too large: about 9 bytes, at most 8")));
    await expect(invokeBytes("encode_mp3", "pcm", new Uint8Array(4))).rejects.toBe("PCM too large: about 9 bytes, at most 8");
    vi.stubGlobal("fetch", vi.fn(async () => new Response("", { status: 401 })));
    await expect(invokeBytes("encode_mp3", "pcm", new Uint8Array(4))).rejects.toMatch(/not authorised/);
  });

  it("rejects with a text when the application cannot be reached", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("Failed to fetch"))));
    await expect(invoke("cmd")).rejects.toMatch(/not reachable.*Failed to fetch/);
  });
});

describe("window transport", () => {
  function installHandler(reply: (msg: unknown) => unknown) {
    const postMessage = vi.fn(async (msg: unknown) => reply(msg));
    window.webkit = { messageHandlers: { quorvantis: { postMessage } } };
    return postMessage;
  }

  it("posts {cmd, args} and resolves with the envelope's value", async () => {
    const post = installHandler(() => ({ ok: true, value: { n: 1 } }));
    vi.stubGlobal("fetch", vi.fn());
    await expect(invoke("get_thing", { a: 1 })).resolves.toEqual({ n: 1 });
    expect(post).toHaveBeenCalledWith({ cmd: "get_thing", args: { a: 1 } });
    expect(fetch).not.toHaveBeenCalled();
  });

  it("resolves a null value and rejects with the error text", async () => {
    installHandler((msg) =>
      (msg as { cmd: string }).cmd === "fails"
        ? { ok: false, error: "fails: no such thing" }
        : { ok: true, value: null },
    );
    await expect(invoke("works")).resolves.toBeNull();
    await expect(invoke("fails")).rejects.toBe("fails: no such thing");
  });

  it("reads the envelope from its JSON text, keeping the value's member order", async () => {
    installHandler((msg) =>
      (msg as { cmd: string }).cmd === "fails"
        ? '{"ok":false,"error":"fails: \\"quoted\\""}'
        : '{"ok":true,"value":{"zeta":1,"alpha":[104,105],"text":"\\u2028 </script>"}}',
    );
    const value = await invoke("works");
    expect(value).toEqual({ zeta: 1, alpha: [104, 105], text: "\u2028 </script>" });
    expect(Object.keys(value as object)).toEqual(["zeta", "alpha", "text"]);
    await expect(invoke("fails")).rejects.toBe('fails: "quoted"');
  });

  it("rejects a reply that is not an envelope", async () => {
    for (const reply of [42, "not json", '"a string"', "[1]"]) {
      installHandler(() => reply);
      await expect(invoke("x")).rejects.toMatch(/Malformed reply/);
    }
  });

  it("sends a bytes call over fetch without a token: raw bytes both ways, errors as text", async () => {
    installHandler(() => ({ ok: true, value: null }));
    const answers = [
      new Response(new Uint8Array([9, 8, 7]), { status: 200, headers: { "Content-Type": "application/octet-stream" } }),
      jsonResponse(200, { saved: 3 }),
      jsonResponse(400, "PCM must be whole 16-bit stereo frames (4 bytes each), got 3 bytes"),
    ];
    const fetchMock = vi.fn(async () => answers.shift()!);
    vi.stubGlobal("fetch", fetchMock);
    const bytes = new Uint8Array([1, 2, 3]);
    const value = await invokeBytes("encode_mp3", "pcm", bytes, { a: 1 });
    expect(value).toBeInstanceOf(Uint8Array);
    expect(Array.from(value)).toEqual([9, 8, 7]);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    const headers = new Headers(init.headers);
    expect([url, init.method, headers.get("Authorization"), headers.get("Content-Type"), headers.get("X-Bytes-Argument"), headers.get("X-Arguments")]).toEqual([
      "/ipc/encode_mp3",
      "POST",
      null,
      "application/octet-stream",
      "pcm",
      encodeURIComponent('{"a":1}'),
    ]);
    expect(init.body).toBe(bytes);
    await expect(invokeBytes("put", "pcm", bytes)).resolves.toEqual({ saved: 3 });
    await expect(invokeBytes("encode_mp3", "pcm", bytes)).rejects.toBe("PCM must be whole 16-bit stereo frames (4 bytes each), got 3 bytes");
  });

  it("does not read or strip a token fragment", async () => {
    installHandler(() => ({ ok: true, value: 1 }));
    window.history.replaceState(null, "", "/#token=zzz");
    await invoke("x");
    expect(window.location.hash).toBe("#token=zzz");
  });
});

describe("bytes answers", () => {
  it.each(["serve", "window"] as const)("the %s transport gives a bytes answer as a stream when asked, a JSON answer as its value", async (kind) => {
    if (kind === "serve") sessionStorage.setItem(TOKEN_STORAGE_KEY, "t");
    else window.webkit = { messageHandlers: { quorvantis: { postMessage: async () => ({ ok: true, value: null }) } } };
    const answers = [
      new Response(new Uint8Array([9, 8, 7]), { status: 200, headers: { "Content-Type": "application/octet-stream" } }),
      jsonResponse(200, { saved: 3 }),
    ];
    vi.stubGlobal("fetch", vi.fn(async () => answers.shift()!));
    const stream = await invokeBytes<ReadableStream<Uint8Array>>("read_line_audio_files", "paths", new Uint8Array([1]), {}, "stream");
    expect([...new Uint8Array(await new Response(stream).arrayBuffer())]).toEqual([9, 8, 7]);
    await expect(invokeBytes("put", "pcm", new Uint8Array([1]), {}, "stream")).resolves.toEqual({ saved: 3 });
  });
});

describe("events", () => {
  it("announces listen/unlisten to the shell and delivers events pushed by the window shell", async () => {
    const calls: unknown[] = [];
    window.webkit = {
      messageHandlers: {
        quorvantis: {
          postMessage: async (msg) => {
            calls.push(msg);
            return { ok: true, value: null };
          },
        },
      },
    };
    const seen: unknown[] = [];
    const unlisten = await listen<{ url: string }>("deep-link-received", (e) => seen.push(e.payload));
    const id = (calls[0] as { args: { handler: number } }).args.handler;
    expect(calls[0]).toEqual({
      cmd: "plugin:event|listen",
      args: { event: "deep-link-received", handler: id },
    });

    window.__quorvantisEvent!("deep-link-received", { url: "quorvantis://x" });
    window.__quorvantisEvent!("other", { url: "ignored" });
    expect(seen).toEqual([{ url: "quorvantis://x" }]);

    unlisten();
    unlisten();
    emitLocalForTests("deep-link-received", { url: "late" });
    expect(seen).toHaveLength(1);
    await Promise.resolve();
    expect(calls.filter((c) => (c as { cmd: string }).cmd === "plugin:event|unlisten")).toEqual([
      { cmd: "plugin:event|unlisten", args: { event: "deep-link-received", handler: id } },
    ]);
  });

  it("a throwing handler does not stop the others", async () => {
    window.webkit = {
      messageHandlers: { quorvantis: { postMessage: async () => ({ ok: true, value: null }) } },
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    await listen("e", () => {
      throw new Error("bad");
    });
    await listen("e", () => seen.push("second"));
    emitLocalForTests("e", null);
    expect(seen).toEqual(["second"]);
  });
});

describe("plugin clients", () => {
  it("fs reads and writes a file's bytes as bytes calls, the path or the data as the bytes", async () => {
    window.webkit = { messageHandlers: { quorvantis: { postMessage: async () => ({ ok: true, value: null }) } } };
    const answers = [
      new Response(new Uint8Array([104, 105]), { status: 200, headers: { "Content-Type": "application/octet-stream" } }),
      new Response(new Uint8Array([]), { status: 200, headers: { "Content-Type": "application/octet-stream" } }),
      jsonResponse(200, null),
    ];
    const fetchMock = vi.fn(async () => answers.shift()!);
    vi.stubGlobal("fetch", fetchMock);
    expect(await fs.readFile("/a b/ü.mp3")).toEqual(new Uint8Array([104, 105]));
    expect(await fs.readFile("/e.mp3", { maxBytes: 32 })).toEqual(new Uint8Array([]));
    const data = new Uint8Array([1, 2]);
    expect(await fs.writeFile("/b", data, { append: true })).toBeNull();
    const sent = await Promise.all(
      (fetchMock.mock.calls as unknown as [string, RequestInit][]).map(async ([url, init]) => {
        const headers = new Headers(init.headers);
        const extra = headers.get("X-Arguments");
        return {
          url,
          name: headers.get("X-Bytes-Argument"),
          args: extra ? JSON.parse(decodeURIComponent(extra)) : {},
          body: Array.from(new Uint8Array(await new Response(init.body).arrayBuffer())),
        };
      }),
    );
    expect(sent).toEqual([
      { url: "/ipc/plugin%3Afs%7Cread_file", name: "path", args: {}, body: Array.from(new TextEncoder().encode("/a b/ü.mp3")) },
      { url: "/ipc/plugin%3Afs%7Cread_file", name: "path", args: { maxBytes: 32 }, body: Array.from(new TextEncoder().encode("/e.mp3")) },
      { url: "/ipc/plugin%3Afs%7Cwrite_file", name: "data", args: { path: "/b", options: { append: true } }, body: [1, 2] },
    ]);
  });

  it("updater reports progress and stops listening", async () => {
    const calls: { cmd: string; args: Record<string, unknown> }[] = [];
    window.webkit = {
      messageHandlers: {
        quorvantis: {
          postMessage: async (msg) => {
            calls.push(msg);
            if (msg.cmd === "plugin:updater|download_and_install") {
              window.__quorvantisEvent!("updater://progress", {
                event: "Started",
                data: { contentLength: 10 },
              });
              window.__quorvantisEvent!("updater://progress", { event: "Progress", data: { chunkLength: 4 } });
              window.__quorvantisEvent!("updater://progress", { event: "Finished" });
            }
            return { ok: true, value: null };
          },
        },
      },
    };
    const progress: unknown[] = [];
    await updater.downloadAndInstall((e) => progress.push(e));
    expect(progress).toEqual([
      { event: "Started", data: { contentLength: 10 } },
      { event: "Progress", data: { chunkLength: 4 } },
      { event: "Finished" },
    ]);
    expect(calls.at(-1)!.cmd).toBe("plugin:event|unlisten");
  });
});

describe("line reader", () => {
  // A native reader that serves three lines; `fail` makes the second read fail.
  function nativeLines(fail = false) {
    const calls: string[] = [];
    let served = 0;
    window.webkit = {
      messageHandlers: {
        quorvantis: {
          postMessage: async (msg) => {
            calls.push(msg.cmd);
            if (msg.cmd === "plugin:fs|read_text_file_lines") return { ok: true, value: 7 };
            if (msg.cmd === "plugin:fs|read_text_file_lines_next") {
              served += 1;
              if (fail && served === 2) return { ok: false, error: "failed to read file /a: line 2 is not UTF-8 text" };
              return { ok: true, value: served > 3 ? [1] : [97 + served, 0] };
            }
            return { ok: true, value: null };
          },
        },
      },
    };
    return calls;
  }

  it.each([
    { how: "read to the end", take: 10, fail: false, lines: ["b", "c", "d"], closes: false },
    { how: "stopped after one line", take: 1, fail: false, lines: ["b"], closes: true },
    { how: "failed on the native side", take: 10, fail: true, lines: ["b"], closes: false },
  ])("releases the native reader once when $how", async ({ take, fail, lines, closes }) => {
    const calls = nativeLines(fail);
    const got: string[] = [];
    try {
      for await (const line of fs.readTextFileLines("/a")) {
        got.push(line);
        if (got.length === take) break;
      }
    } catch (e) {
      expect(e).toBe("failed to read file /a: line 2 is not UTF-8 text");
    }
    expect(got).toEqual(lines);
    expect(calls.filter((c) => c === "plugin:resources|close")).toHaveLength(closes ? 1 : 0);
  });
});

describe("shell configuration", () => {
  afterEach(() => {
    document.head.querySelectorAll('meta[name="quorvantis-config"]').forEach((m) => m.remove());
    resetShellConfigForTests();
  });

  it("reads the injected meta element and tolerates its absence", () => {
    resetShellConfigForTests();
    expect(getShellConfig()).toMatchObject({ authUrl: "", youtubeImageUrls: [] });

    const meta = document.createElement("meta");
    meta.name = "quorvantis-config";
    meta.content = JSON.stringify({
      authUrl: "http://127.0.0.1:5000",
      authKey: "anon",
      youtubeImageUrls: ["http://127.0.0.1:5001", 7],
      updateUrl: 12,
    });
    document.head.append(meta);
    resetShellConfigForTests();
    expect(getShellConfig()).toMatchObject({
      authUrl: "http://127.0.0.1:5000",
      authKey: "anon",
      youtubeImageUrls: ["http://127.0.0.1:5001"],
      updateUrl: "",
      backendUrl: "",
    });
  });
});
