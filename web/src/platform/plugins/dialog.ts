import { invoke } from "../invoke";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export const dialog = {
  open: (options: OpenDialogOptions = {}) =>
    invoke<string | string[] | null>("plugin:dialog|open", { options }),
  save: (options: SaveDialogOptions = {}) => invoke<string | null>("plugin:dialog|save", { options }),
};
