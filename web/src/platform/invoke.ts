import { getTransport } from "./transport";

/**
 * Calls a native command (or "plugin:name|command") with a JSON object of arguments.
 * Resolves with the command's value; rejects with the error text (a string).
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return getTransport().call(cmd, args) as Promise<T>;
  } catch (err) {
    return Promise.reject(err);
  }
}
