import { invoke } from "../invoke";

export const processPlugin = {
  exit: (code = 0) => invoke<never>("plugin:process|exit", { code }),
  relaunch: () => invoke<never>("plugin:process|restart"),
};
