import type { SupabaseClient } from "@supabase/supabase-js";
import { vi } from "vitest";
import { resetTransportForTests } from "../../platform/transport";
import { setAuthClientForTests } from "../auth/client";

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
  return {
    calls,
    uninstall() {
      delete window.webkit;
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
