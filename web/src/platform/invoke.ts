import { getTransport, type BytesAnswer } from "./transport";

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

/**
 * Calls a native command with one argument, `name`, as raw bytes (beside small JSON arguments): for
 * megabytes, which would otherwise cross as base64 inside JSON. The command reads that argument as
 * bytes; resolves with a Uint8Array (or a stream, `answer`) when the command answers bytes, else with its
 * value as `invoke`.
 */
export function invokeBytes<T = Uint8Array>(
  cmd: string,
  name: string,
  bytes: Uint8Array,
  args: Record<string, unknown> = {},
  answer: BytesAnswer = "bytes",
): Promise<T> {
  try {
    return getTransport().callBytes(cmd, name, bytes, args, answer) as Promise<T>;
  } catch (err) {
    return Promise.reject(err);
  }
}
