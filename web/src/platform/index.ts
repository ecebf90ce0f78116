export { invoke, invokeBytes } from "./invoke";
export { errorText } from "./errorText";
export { listen } from "./events";
export type { NativeEvent, EventHandler, UnlistenFn } from "./events";
export { getShellConfig, youtubeWebBase } from "./config";
export type { ShellConfig } from "./config";
export { getTransport as initPlatform } from "./transport";
export { app } from "./plugins/app";
export { sql } from "./plugins/sql";
export type { SqlValue, QueryResult } from "./plugins/sql";
export { fs } from "./plugins/fs";
export { dialog } from "./plugins/dialog";
export { opener } from "./plugins/opener";
export { processPlugin } from "./plugins/process";
export { updater, UPDATER_PROGRESS_EVENT } from "./plugins/updater";
export type { UpdateInfo, DownloadEvent } from "./plugins/updater";

import { app } from "./plugins/app";
export const getVersion = app.getVersion;
