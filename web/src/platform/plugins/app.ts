import { invoke } from "../invoke";

export const app = {
  getVersion: () => invoke<string>("plugin:app|version"),
};
