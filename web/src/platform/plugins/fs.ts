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
};
