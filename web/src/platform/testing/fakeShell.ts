import type { SupabaseClient } from "@supabase/supabase-js";
import { vi } from "vitest";
import { resetTransportForTests } from "../transport";
import { setAuthClientForTests } from "../authClient";

type Handler = (args: Record<string, unknown>) => unknown;

/** Installs a window-transport shell whose commands answer from the given table. */
export function installFakeShell(handlers: Record<string, Handler> = {}) {
  resetTransportForTests();
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const defaults: Record<string, Handler> = {
    "plugin:event|listen": () => null,
    "plugin:event|unlisten": () => null,
    "plugin:updater|check": () => null,
    "plugin:app|version": () => "1.0.0",
    get_quota_usage: () => 0,
  };
  window.webkit = {
    messageHandlers: {
      quorvantis: {
        postMessage: async ({ cmd, args }) => {
          calls.push({ cmd, args });
          const handler = handlers[cmd] ?? defaults[cmd];
          if (!handler) return { ok: false, error: `Command ${cmd} not found` };
          try {
            return { ok: true, value: await handler(args) };
          } catch (err) {
            return { ok: false, error: String(err) };
          }
        },
      },
    },
  };
  // Bytes calls come over fetch (the application's scheme): the bytes reach the handler as their
  // argument, and bytes it answers (or a stream of them) go back as the body.
  const ownFetch = globalThis.fetch;
  globalThis.fetch = async (input, init) => {
    const url = String(input);
    if (!url.startsWith("/ipc/")) return ownFetch(input, init);
    const cmd = decodeURIComponent(url.slice(5));
    const headers = new Headers(init?.headers);
    const extra = headers.get("X-Arguments");
    const bytes = new Uint8Array(await new Response(init?.body).arrayBuffer());
    const args = { ...(extra ? JSON.parse(decodeURIComponent(extra)) : {}), [headers.get("X-Bytes-Argument") ?? ""]: bytes };
    calls.push({ cmd, args });
    const handler = handlers[cmd] ?? defaults[cmd];
    const json = (status: number, value: unknown) => new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });
    if (!handler) return json(400, `Command ${cmd} not found`);
    try {
      const value = await handler(args);
      if (value instanceof Uint8Array || value instanceof ReadableStream)
        return new Response(value as BodyInit, { status: 200, headers: { "Content-Type": "application/octet-stream" } });
      return json(200, value);
    } catch (err) {
      return json(400, String(err));
    }
  };
  return {
    calls,
    uninstall() {
      delete window.webkit;
      globalThis.fetch = ownFetch;
      resetTransportForTests();
    },
  };
}

export interface FakeSession {
  access_token: string;
  user: { id: string; email: string };
}

/** A stand-in for the account service's client with just what the shell calls. */
export function fakeAuthClient(options: { session?: FakeSession | null } = {}) {
  let listener: ((event: string, session: FakeSession | null) => void) | null = null;
  const auth = {
    getSession: vi.fn(async () => ({ data: { session: options.session ?? null }, error: null })),
    onAuthStateChange: vi.fn((cb: (event: string, session: FakeSession | null) => void) => {
      listener = cb;
      return { data: { subscription: { unsubscribe: vi.fn() } } };
    }),
    setSession: vi.fn(),
    signInWithPassword: vi.fn(async () => ({ data: {}, error: null as null | { message: string } })),
    signUp: vi.fn(),
    signOut: vi.fn(async () => ({ error: null })),
    updateUser: vi.fn(async () => ({ data: {}, error: null as null | { message: string } })),
    signInWithOAuth: vi.fn(),
  };
  const client = { auth, from: vi.fn() };
  setAuthClientForTests(client as unknown as SupabaseClient);
  return {
    auth,
    client,
    emit: (event: string, session: FakeSession | null) => listener?.(event, session),
  };
}
