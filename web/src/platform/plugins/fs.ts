import { invoke } from "../invoke";

export interface MkdirOptions {
  recursive?: boolean;
}

export interface WriteFileOptions {
  append?: boolean;
  create?: boolean;
}

export const fs = {
  exists: (path: string) => invoke<boolean>("plugin:fs|exists", { path }),
  mkdir: (path: string, options: MkdirOptions = {}) =>
    invoke<null>("plugin:fs|mkdir", { path, options }),
  // The constructor copies an array of numbers several times faster than Uint8Array.from's iteration.
  readFile: async (path: string) => new Uint8Array(await invoke<number[]>("plugin:fs|read_file", { path })),
  writeFile: (path: string, data: Uint8Array | number[], options: WriteFileOptions = {}) =>
    invoke<null>("plugin:fs|write_file", { path, data: Array.from(data), options }),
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
