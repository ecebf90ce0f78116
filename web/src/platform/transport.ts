/**
 * The page side of the two transports of the native shell: the WebKit message handler of the
 * application window, and HTTP + server-sent events of serve mode (tests, any browser).
 */

import { errorText } from "./errorText";

export type Envelope = { ok: true; value: unknown } | { ok: false; error: string };

interface QuorvantisMessageHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { quorvantis?: QuorvantisMessageHandler } };
    __quorvantisEvent?: (name: string, payload: unknown) => void;
  }
}

export const TOKEN_STORAGE_KEY = "quorvantis-token";

/**
 * How a bytes call gives bytes it is answered: one Uint8Array, or a stream of them as they arrive (the
 * caller can put each piece where it belongs and use it before the rest is in).
 */
export type BytesAnswer = "bytes" | "stream";

export interface Transport {
  readonly kind: "window" | "serve";
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /**
   * A call with one argument (`name`) as raw bytes, beside small JSON arguments: the bytes cross without
   * base64 or JSON. Answers the command's bytes as a Uint8Array (or a stream, see BytesAnswer), any other
   * value as `call` does.
   */
  callBytes(cmd: string, name: string, bytes: Uint8Array, args: Record<string, unknown>, answer?: BytesAnswer): Promise<unknown>;
  /**
   * The headers a bytes call made from a worker carries besides its own (see postBytes); null where
   * a worker cannot make one.
   */
  readonly workerCallHeaders: Record<string, string> | null;
  /** Start receiving native events for this name (serve mode subscribes per name). */
  subscribe(event: string): void;
}

function windowHandler(): QuorvantisMessageHandler | undefined {
  return window.webkit?.messageHandlers?.quorvantis;
}

/**
 * The window shell answers with the envelope's JSON text: one string crosses between WebKit's processes
 * in one piece, where a structure is carried value by value (seconds for a file's bytes as numbers).
 */
function envelopeValue(reply: unknown): unknown {
  if (typeof reply === "string") {
    try {
      reply = JSON.parse(reply);
    } catch {
      throw "Malformed reply from the application shell";
    }
  }
  if (typeof reply !== "object" || reply === null || !("ok" in reply)) {
    throw "Malformed reply from the application shell";
  }
  const envelope = reply as Envelope;
  if (envelope.ok) return envelope.value;
  throw typeof envelope.error === "string" ? envelope.error : String(envelope.error);
}

function createWindowTransport(handler: QuorvantisMessageHandler): Transport {
  return {
    kind: "window",
    async call(cmd, args) {
      return envelopeValue(await handler.postMessage({ cmd, args }));
    },
    // On the application's own scheme: a script message would carry the bytes value by value.
    callBytes: (cmd, name, bytes, args, answer) => postBytes(cmd, name, bytes as BodyInit, args, {}, answer),
    // The application's scheme answers a call only for the page that made it: a worker is no page.
    workerCallHeaders: null,
    // The window shell pushes every event through window.__quorvantisEvent.
    subscribe() {},
  };
}

/**
 * Takes the token out of the address fragment once (so it does not linger in the address bar
 * or history) and keeps it for this tab in session storage.
 */
export function takeServeToken(): string {
  const hash = window.location.hash.startsWith("#") ? window.location.hash.slice(1) : "";
  const params = new URLSearchParams(hash);
  const fromFragment = params.get("token");
  if (fromFragment) {
    sessionStorage.setItem(TOKEN_STORAGE_KEY, fromFragment);
    params.delete("token");
    const rest = params.toString();
    const url = window.location.pathname + window.location.search + (rest ? `#${rest}` : "");
    window.history.replaceState(window.history.state, "", url);
    return fromFragment;
  }
  return sessionStorage.getItem(TOKEN_STORAGE_KEY) ?? "";
}

async function readErrorText(response: Response): Promise<string> {
  const body = await response.text();
  try {
    const parsed: unknown = JSON.parse(body);
    if (typeof parsed === "string") return parsed;
  } catch {
    // fall through: not a JSON string
  }
  return body || `HTTP ${response.status}`;
}

/**
 * Bodies of a megabyte and more go as a Blob of the same JSON text: Chromium hands a string body to its
 * network process several times slower than a Blob's bytes (seconds for the 14 MB of a minute's mix).
 */
const BLOB_BODY_FROM = 1 << 20;

/** A bytes call's body, and the answer's when the command answers bytes. */
const BYTES_TYPE = "application/octet-stream";

/** A call as an HTTP POST of /ipc/<cmd> (serve mode; the window's bytes calls): its answer, or its error text. */
async function post(cmd: string, headers: Record<string, string>, body: BodyInit): Promise<Response> {
  let response: Response;
  try {
    response = await fetch(`/ipc/${encodeURIComponent(cmd)}`, { method: "POST", headers, body });
  } catch (err) {
    throw `${cmd}: the application is not reachable (${errorText(err)})`;
  }
  if (response.status === 200) return response;
  if (response.status === 400) throw await readErrorText(response);
  if (response.status === 401) {
    throw `${cmd}: not authorised by the application (open the address it printed at start)`;
  }
  if (response.status === 403) throw `${cmd}: refused by the application (foreign origin)`;
  throw `${cmd}: the application answered HTTP ${response.status}`;
}

/**
 * A bytes call: the body is the bytes themselves, the argument's name and the other arguments ride in
 * headers. Bytes come back as a Uint8Array or a stream (`answer`), any other answer as its JSON value.
 */
export async function postBytes(
  cmd: string,
  name: string,
  bytes: BodyInit,
  args: Record<string, unknown>,
  headers: Record<string, string>,
  answer: BytesAnswer = "bytes",
): Promise<unknown> {
  const all: Record<string, string> = { ...headers, "Content-Type": BYTES_TYPE, "X-Bytes-Argument": name };
  if (Object.keys(args).length > 0) all["X-Arguments"] = encodeURIComponent(JSON.stringify(args));
  const response = await post(cmd, all, bytes);
  if (response.headers.get("Content-Type") !== BYTES_TYPE) return response.json();
  return answer === "stream" ? response.body : new Uint8Array(await response.arrayBuffer());
}

function createServeTransport(
  token: string,
  dispatch: (name: string, payload: unknown) => void,
): Transport {
  let source: EventSource | null = null;
  const subscribed = new Set<string>();

  const auth = { Authorization: `Bearer ${token}` };
  return {
    kind: "serve",
    async call(cmd, args) {
      const text = JSON.stringify(args);
      const body = text.length >= BLOB_BODY_FROM ? new Blob([text]) : text;
      const response = await post(cmd, { ...auth, "Content-Type": "application/json" }, body);
      return response.json();
    },
    // As a Blob: Chromium hands a typed array body to its network process several times slower.
    callBytes: (cmd, name, bytes, args, answer) => postBytes(cmd, name, new Blob([bytes as BlobPart]), args, auth, answer),
    workerCallHeaders: auth,
    subscribe(event) {
      if (typeof EventSource === "undefined") return;
      if (!source) source = new EventSource(`/events?token=${encodeURIComponent(token)}`);
      if (subscribed.has(event)) return;
      subscribed.add(event);
      source.addEventListener(event, (message) => {
        const data = (message as MessageEvent<string>).data;
        let payload: unknown = null;
        try {
          payload = data === undefined || data === "" ? null : JSON.parse(data);
        } catch {
          console.error(`[events] malformed payload for ${event}`);
          return;
        }
        dispatch(event, payload);
      });
    },
  };
}

let current: Transport | null = null;
let dispatcher: (name: string, payload: unknown) => void = () => {};

/** Routes native events (from either transport) to the page's listeners. */
export function setEventDispatcher(dispatch: (name: string, payload: unknown) => void): void {
  dispatcher = dispatch;
  window.__quorvantisEvent = (name, payload) => dispatcher(name, payload);
}

export function getTransport(): Transport {
  if (current) return current;
  window.__quorvantisEvent ??= (name, payload) => dispatcher(name, payload);
  const handler = windowHandler();
  current = handler
    ? createWindowTransport(handler)
    : createServeTransport(takeServeToken(), (name, payload) => dispatcher(name, payload));
  return current;
}

/** Drop the chosen transport so tests can set up a different one. */
export function resetTransportForTests(): void {
  current = null;
}
