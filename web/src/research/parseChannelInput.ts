export type ChannelInputKind = "handle" | "channelId" | "customName";

export interface ParsedChannelInput {
  kind: ChannelInputKind;
  value: string;
  /** For an address: the address as read here, with "https://" in front when it was typed without one. */
  address?: string;
}

const CHANNEL_ID = /^uc[A-Za-z0-9_-]*$/i;
const HANDLE = /^[A-Za-z0-9_.-]+$/;
const PATH_RULES: { pattern: RegExp; kind: ChannelInputKind }[] = [
  { pattern: /\/channel\/(UC[A-Za-z0-9_-]+)/, kind: "channelId" },
  { pattern: /\/@([A-Za-z0-9_.-]+)/, kind: "handle" },
  { pattern: /\/c\/([A-Za-z0-9_.-]+)/i, kind: "customName" },
  { pattern: /\/user\/([A-Za-z0-9_.-]+)/i, kind: "customName" },
];

function isYouTubeHost(host: string): boolean {
  const h = host.toLowerCase();
  return h === "youtube.com" || h.endsWith(".youtube.com");
}

/**
 * Reads what the user typed as a YouTube channel: "@handle", a "UC..." channel id, or an address
 * on youtube.com naming the channel. Anything else gives null, so nothing is handed to yt-dlp that
 * is not plainly a YouTube channel (no other hosts, no free text that could read as an option).
 */
export function parseChannelInput(input: string): ParsedChannelInput | null {
  const text = input.trim();
  if (!text) return null;
  if (text.startsWith("@")) {
    const value = text.slice(1);
    return HANDLE.test(value) ? { kind: "handle", value } : null;
  }
  if (CHANNEL_ID.test(text)) return { kind: "channelId", value: text };
  const address = /^https?:\/\//i.test(text) ? text : `https://${text}`;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (!isYouTubeHost(url.hostname)) return null;
  const path = url.pathname.replace(/\/$/, "");
  for (const { pattern, kind } of PATH_RULES) {
    const match = pattern.exec(path);
    if (match) return { kind, value: match[1], address: url.href };
  }
  return null;
}

/** The handle stored with the channel ("@name"), or null when the input names none. */
export function handleToStore(parsed: ParsedChannelInput): string | null {
  if (parsed.kind === "handle") return `@${parsed.value}`;
  if (parsed.kind === "customName" && HANDLE.test(parsed.value)) return `@${parsed.value}`;
  return null;
}

/** What yt-dlp is asked to read: the address as parsed, or the handle or channel id as typed. */
export function channelLookupText(typed: string, parsed: ParsedChannelInput): string {
  return parsed.address ?? typed.trim();
}

/** Id and name used when yt-dlp cannot read the channel. */
export function placeholderChannel(parsed: ParsedChannelInput): { id: string; name: string } {
  switch (parsed.kind) {
    case "handle":
      return { id: `handle_${parsed.value}`, name: `@${parsed.value}` };
    case "customName":
      return { id: `custom_${parsed.value}`, name: parsed.value };
    case "channelId":
      return { id: parsed.value, name: parsed.value };
  }
}
