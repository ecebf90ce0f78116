import { invoke } from "../invoke";

export const opener = {
  openUrl: (url: string) => invoke<null>("plugin:opener|open_url", { url }),
};
