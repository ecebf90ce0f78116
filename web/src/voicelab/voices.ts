import type { SharedVoice, VoiceInfo, VoiceSettings } from "../data";

export interface VoiceSelection {
  voice_id: string;
  public_owner_id?: string;
  name: string;
}

export interface CustomVoice {
  voice_id: string;
  name: string;
  custom: true;
  public_owner_id?: string;
}

export type LibraryVoice = Partial<SharedVoice> & { voice_id: string; name: string };

export const DEFAULT_VOICES = [
  { name: "Rachel", voice_id: "21m00Tcm4TlvDq8ikWAM" },
  { name: "Adam", voice_id: "pNInz6obpgDQGcFmaJgB" },
  { name: "Brian", voice_id: "nPczCjzI2devNBz1zQrb" },
] as const;

export const VOICE_MODELS = [
  { id: "eleven_multilingual_v2", label: "Multilingual v2 (Recommended)" },
  { id: "eleven_turbo_v2_5", label: "Turbo v2.5 (Fast)" },
  { id: "eleven_turbo_v2", label: "Turbo v2" },
  { id: "eleven_monolingual_v1", label: "English v1" },
  { id: "eleven_multilingual_v1", label: "Multilingual v1" },
] as const;

export const DEFAULT_VOICE_SETTINGS: VoiceSettings = {
  model_id: "eleven_multilingual_v2",
  stability: 0.5,
  similarity_boost: 0.75,
  style: 0,
  use_speaker_boost: true,
  speed: 1.1,
};

export const SELECTED_VOICE_KEY = "quorvantis-selected-voice";
export const CUSTOM_VOICES_KEY = "quorvantis-custom-voices";

export const FALLBACK_SELECTION: VoiceSelection = { voice_id: DEFAULT_VOICES[0].voice_id, name: DEFAULT_VOICES[0].name };

export const isBuiltInVoice = (voiceId: string) => DEFAULT_VOICES.some((v) => v.voice_id === voiceId);

/** The owner id a generation sends: built-in voices never go through the task service. */
export function effectiveOwnerId(selection: VoiceSelection): string | undefined {
  return isBuiltInVoice(selection.voice_id) ? undefined : selection.public_owner_id || undefined;
}

function readJson<T>(key: string): T | null {
  try {
    const text = localStorage.getItem(key);
    return text ? (JSON.parse(text) as T) : null;
  } catch (err) {
    console.error(`[VoiceLab] Could not read ${key}:`, err);
    return null;
  }
}

function writeJson(key: string, value: unknown) {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch (err) {
    console.error(`[VoiceLab] Could not store ${key}:`, err);
  }
}

export function readStoredSelection(): VoiceSelection {
  const stored = readJson<VoiceSelection>(SELECTED_VOICE_KEY);
  if (!stored || typeof stored.voice_id !== "string" || !stored.voice_id) return FALLBACK_SELECTION;
  return {
    voice_id: stored.voice_id,
    name: stored.name || stored.voice_id,
    ...(stored.public_owner_id ? { public_owner_id: stored.public_owner_id } : {}),
  };
}

export function storeSelection(selection: VoiceSelection) {
  writeJson(SELECTED_VOICE_KEY, {
    voice_id: selection.voice_id,
    public_owner_id: selection.public_owner_id,
    name: selection.name || selection.voice_id,
  });
}

export function readCustomVoices(): CustomVoice[] {
  const stored = readJson<CustomVoice[]>(CUSTOM_VOICES_KEY);
  return Array.isArray(stored) ? stored.filter((v) => v && typeof v.voice_id === "string") : [];
}

export const storeCustomVoices = (voices: CustomVoice[]) => writeJson(CUSTOM_VOICES_KEY, voices);

const AVATAR_PALETTE = [
  "#6366f1", "#8b5cf6", "#a855f7", "#d946ef", "#ec4899", "#f43f5e", "#ef4444", "#f97316",
  "#eab308", "#84cc16", "#22c55e", "#14b8a6", "#06b6d4", "#0ea5e9", "#3b82f6",
];

export function voiceColor(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) | 0;
  return AVATAR_PALETTE[Math.abs(h) % AVATAR_PALETTE.length];
}

export function voiceDisplayName(voiceId: string, custom: CustomVoice[], library: LibraryVoice[]): string {
  return (
    custom.find((v) => v.voice_id === voiceId)?.name ??
    DEFAULT_VOICES.find((v) => v.voice_id === voiceId)?.name ??
    library.find((v) => v.voice_id === voiceId)?.name ??
    `${voiceId.slice(0, 12)}...`
  );
}

export function accountSubtitle(voice: VoiceInfo): string {
  const labels = Object.values(voice.labels ?? {}).filter(Boolean).slice(0, 2);
  return labels.length > 0 ? labels.join(" · ") : voice.category || "Premium Voice";
}

export function librarySubtitle(voice: LibraryVoice): string {
  const parts = [voice.gender, voice.accent || voice.language].filter(Boolean);
  return parts.length > 0 ? parts.join(" · ") : "Library Voice";
}

export interface VoiceFilter {
  account: VoiceInfo[];
  custom: CustomVoice[];
  builtIn: (typeof DEFAULT_VOICES)[number][];
  library: LibraryVoice[];
}

/** The lists as the search text narrows them; the library shows online results while searching. */
export function filterVoices(
  search: string,
  lists: { account: VoiceInfo[]; custom: CustomVoice[]; cache: LibraryVoice[]; results: LibraryVoice[] },
): VoiceFilter {
  const q = search.toLowerCase();
  const has = (text: string | null | undefined) => (text ?? "").toLowerCase().includes(q);
  return {
    account: lists.account.filter((v) => has(v.name) || has(v.description)),
    custom: lists.custom.filter((v) => has(v.name)),
    builtIn: DEFAULT_VOICES.filter((v) => has(v.name)),
    library: search.trim() ? lists.results : lists.cache,
  };
}
