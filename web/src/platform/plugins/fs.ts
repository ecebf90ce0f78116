import { errorText } from "../errorText";
import { invoke, invokeBytes } from "../invoke";

export interface MkdirOptions {
  recursive?: boolean;
}

export interface ReadFileOptions {
  /** A file larger than this is refused before any of it is read (the bound of a call's bytes otherwise). */
  maxBytes?: number;
}

/**
 * The size a read_file refused a file for, before reading any of it (its message names the bound in
 * bytes), or null when the read failed otherwise.
 */
export function refusedSize(err: unknown): number | null {
  const match = /: the file is larger than (\d+) bytes$/.exec(errorText(err));
  return match ? Number(match[1]) : null;
}

export interface WriteFileOptions {
  append?: boolean;
  create?: boolean;
}

export const fs = {
  exists: (path: string) => invoke<boolean>("plugin:fs|exists", { path }),
  mkdir: (path: string, options: MkdirOptions = {}) =>
    invoke<null>("plugin:fs|mkdir", { path, options }),
  // Bytes calls both ways: the path goes as its bytes (so the file comes back as bytes), the data as
  // itself; neither crosses as JSON numbers.
  readFile: (path: string, options: ReadFileOptions = {}) =>
    invokeBytes<Uint8Array>("plugin:fs|read_file", "path", new TextEncoder().encode(path), options.maxBytes === undefined ? {} : { maxBytes: options.maxBytes }),
  /** Replaces the file whole (it is written beside it first, so a failed write keeps the old one). */
  writeFile: (path: string, data: Uint8Array | number[], options: WriteFileOptions = {}) =>
    invokeBytes<null>("plugin:fs|write_file", "data", data instanceof Uint8Array ? data : Uint8Array.from(data), { path, options }),
  /**
   * The lines of a text file without their endings, read one call at a time. A consumer that stops
   * early (break, return, a throw) releases the native reader, which holds the file open.
   */
  readTextFileLines: async function* (path: string): AsyncGenerator<string> {
    const rid = await invoke<number>("plugin:fs|read_text_file_lines", { path });
    const decoder = new TextDecoder();
    // the native side releases the reader itself at the end and on a read error
    let released = false;
    try {
      for (;;) {
        released = true;
        // the line's bytes, then 1 when the end was reached or 0
        const bytes = await invoke<number[]>("plugin:fs|read_text_file_lines_next", { rid });
        if (bytes[bytes.length - 1] === 1) return;
        released = false;
        yield decoder.decode(Uint8Array.from(bytes.slice(0, -1)));
      }
    } finally {
      if (!released) await invoke<null>("plugin:resources|close", { rid }).catch(() => null);
    }
  },
};
