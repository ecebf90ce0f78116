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
  readFile: async (path: string) =>
    Uint8Array.from(await invoke<number[]>("plugin:fs|read_file", { path })),
  writeFile: (path: string, data: Uint8Array | number[], options: WriteFileOptions = {}) =>
    invoke<null>("plugin:fs|write_file", { path, data: Array.from(data), options }),
  /** The lines of a text file without their endings, read one call at a time. */
  readTextFileLines: async function* (path: string): AsyncGenerator<string> {
    const rid = await invoke<number>("plugin:fs|read_text_file_lines", { path });
    const decoder = new TextDecoder();
    for (;;) {
      // the line's bytes, then 1 when the end was reached (the reader is then released) or 0
      const bytes = await invoke<number[]>("plugin:fs|read_text_file_lines_next", { rid });
      if (bytes[bytes.length - 1] === 1) return;
      yield decoder.decode(Uint8Array.from(bytes.slice(0, -1)));
    }
  },
};
