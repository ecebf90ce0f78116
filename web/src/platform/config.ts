/** Origins of outside services, injected by the native shell into the served page. */
export interface ShellConfig {
  backendUrl: string;
  authUrl: string;
  authKey: string;
  youtubeWebUrl: string;
  youtubeImageUrls: string[];
  googleOauthUrl: string;
  googleApiUrl: string;
  updateUrl: string;
  /** The product web site (sign-in redirect target, legal pages); optional. */
  websiteUrl: string;
}

const STRING_KEYS = [
  "backendUrl",
  "authUrl",
  "authKey",
  "youtubeWebUrl",
  "googleOauthUrl",
  "googleApiUrl",
  "updateUrl",
  "websiteUrl",
] as const;

function read_config(doc: Document): ShellConfig {
  const config: ShellConfig = {
    backendUrl: "",
    authUrl: "",
    authKey: "",
    youtubeWebUrl: "",
    youtubeImageUrls: [],
    googleOauthUrl: "",
    googleApiUrl: "",
    updateUrl: "",
    websiteUrl: "",
  };
  const meta = doc.querySelector<HTMLMetaElement>('meta[name="quorvantis-config"]');
  if (!meta) return config;
  let raw: unknown;
  try {
    raw = JSON.parse(meta.content);
  } catch {
    console.error("[config] the shell configuration is not valid JSON");
    return config;
  }
  if (typeof raw !== "object" || raw === null) return config;
  const record = raw as Record<string, unknown>;
  for (const key of STRING_KEYS) {
    if (typeof record[key] === "string") config[key] = record[key] as string;
  }
  if (Array.isArray(record.youtubeImageUrls)) {
    config.youtubeImageUrls = record.youtubeImageUrls.filter(
      (u): u is string => typeof u === "string",
    );
  }
  return config;
}

let cached: ShellConfig | null = null;

/** The shell configuration; read once from the page and kept. */
export function getShellConfig(): ShellConfig {
  if (!cached) cached = read_config(document);
  return cached;
}

/** Forget the cached configuration (tests inject a new meta element). */
export function resetShellConfigForTests(): void {
  cached = null;
}

/** The YouTube web site's origin without a trailing slash (the configured one, or YouTube's own). */
export function youtubeWebBase(): string {
  return (getShellConfig().youtubeWebUrl || "https://www.youtube.com").replace(/\/+$/, "");
}
