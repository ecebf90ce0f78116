import { useQuery } from "@tanstack/react-query";
import { useMemo, useRef } from "react";
import { getChannelByHandle, getChannelById, getSavedChannelsMap, type SavedChannelSummary } from "../data/channels";
import { getChannelDetails, searchChannels } from "../data/commands";
import { useAuth } from "../shell/auth/AuthProvider";
import { formatCount } from "../shell/widgets/utils";
import { CHANNEL_FIGURES, parseYouTubeChannelUrl, type ParsedChannelUrl } from "./nicheLogic";

export interface ReferenceChannelData {
  channelId: string;
  title: string;
  thumbnail: string;
  banner: null;
  subscriberCount: string;
  viewCount: string;
}

function fromSaved(row: SavedChannelSummary): ReferenceChannelData {
  return {
    channelId: row.id,
    title: row.name,
    thumbnail: row.profile_picture ?? "",
    banner: null,
    subscriberCount: formatCount(row.subscriber_count ?? 0, CHANNEL_FIGURES),
    viewCount: formatCount(row.total_views ?? 0, CHANNEL_FIGURES),
  };
}

/**
 * The saved channels looked up by id, and by handle or name: the first channel (in the store's
 * order) whose custom address is "@value" or "value", or whose name is "value", case aside.
 */
export function savedChannelIndex(saved: Record<string, SavedChannelSummary>) {
  const byKey = new Map<string, { row: SavedChannelSummary; order: number }>();
  const byName = new Map<string, { row: SavedChannelSummary; order: number }>();
  Object.values(saved).forEach((row, order) => {
    const custom = (row.custom_url ?? "").toLowerCase();
    if (!byKey.has(custom)) byKey.set(custom, { row, order });
    const name = row.name.toLowerCase();
    if (!byName.has(name)) byName.set(name, { row, order });
  });
  return (parsed: ParsedChannelUrl): SavedChannelSummary | undefined => {
    if (parsed.type === "id") return saved[parsed.value];
    const value = parsed.value.toLowerCase();
    const hits = [byKey.get(`@${value}`), byKey.get(value), byName.get(value)].filter((hit) => hit !== undefined);
    return hits.length === 0 ? undefined : hits.reduce((a, b) => (b.order < a.order ? b : a)).row;
  };
}

/** A channel's live data through the local store, then the channel search and details commands. */
export async function fetchReferenceChannel(
  token: string,
  parsed: ParsedChannelUrl,
): Promise<ReferenceChannelData | null> {
  try {
    const local = parsed.type === "id" ? await getChannelById(parsed.value) : await getChannelByHandle(parsed.value);
    if (local) return fromSaved(local);
    let channelId = parsed.value;
    if (parsed.type !== "id") {
      const query = parsed.type === "handle" ? `@${parsed.value}` : parsed.value;
      const results = await searchChannels(query, token);
      if (!results.length) return null;
      channelId = results[0].id;
    }
    const details = await getChannelDetails(channelId, token);
    return {
      channelId: details.id,
      title: details.title,
      thumbnail: details.thumbnail,
      banner: null,
      subscriberCount: formatCount(details.subscriber_count, CHANNEL_FIGURES),
      viewCount: formatCount(details.view_count, CHANNEL_FIGURES),
    };
  } catch (err) {
    console.error("Failed to fetch YouTube channel data:", err);
    return null;
  }
}

interface SavedMatches {
  found: Record<string, ReferenceChannelData>;
  /** Addresses no saved channel answers, in their order. */
  missing: { url: string; parsed: ParsedChannelUrl }[];
}

/** The addresses the saved channels answer, and those left for the channel commands. */
async function matchSavedChannels(
  urls: string[],
  savedRead?: Promise<Record<string, SavedChannelSummary>>,
): Promise<SavedMatches> {
  const matchSaved = savedChannelIndex(await (savedRead ?? getSavedChannelsMap()));
  const found: Record<string, ReferenceChannelData> = {};
  const missing: SavedMatches["missing"] = [];
  for (const url of urls) {
    const parsed = parseYouTubeChannelUrl(url);
    if (!parsed) {
      console.warn("Could not extract identifier from URL:", url);
      continue;
    }
    const hit = matchSaved(parsed);
    if (hit) found[url] = fromSaved(hit);
    else missing.push({ url, parsed });
  }
  if (missing.length === 0) console.log("YouTube channel data: cache hits + API fetches =", `${Object.keys(found).length}/${urls.length}`);
  return { found, missing };
}

/** Resolves the addresses no saved channel answers one after the other; unresolved ones are left out. */
async function fetchMissingChannels(token: string, saved: SavedMatches, total: number): Promise<Record<string, ReferenceChannelData>> {
  const out: Record<string, ReferenceChannelData> = {};
  let found = Object.keys(saved.found).length;
  for (const { url, parsed } of saved.missing) {
    const data = await fetchReferenceChannel(token, parsed);
    if (data) {
      out[url] = data;
      found += 1;
    }
  }
  console.log("YouTube channel data: cache hits + API fetches =", `${found}/${total}`);
  return out;
}

const THIRTY_MINUTES = 30 * 60 * 1000;
const CACHING = { staleTime: THIRTY_MINUTES, gcTime: 2 * THIRTY_MINUTES, refetchOnWindowFocus: false, refetchOnMount: false, retry: 1 } as const;

/**
 * The reference channels' live data: `data` holds what is known so far, `savedSettled` turns true
 * once the saved channels have answered (a local read; the channel commands may still be asking
 * for the rest), so a list can show its cards with those figures in its first paint.
 */
export function useReferenceChannelData(urls: string[]) {
  const { session, isAuthenticated } = useAuth();
  const token = session?.access_token ?? "";
  // Read beside the catalogue's own load, so the channels' figures need no round trip once it is in;
  // used by the first load only, a later one (a retry) reads afresh.
  const prefetched = useRef<Promise<Record<string, SavedChannelSummary>> | null | undefined>(undefined);
  if (prefetched.current === undefined) {
    prefetched.current = getSavedChannelsMap();
    prefetched.current.catch(() => {});
  }
  const enabled = isAuthenticated && urls.length > 0;
  const saved = useQuery({
    queryKey: ["youtube-channel-data", "saved", urls],
    queryFn: () => {
      const read = prefetched.current ?? undefined;
      prefetched.current = null;
      return matchSavedChannels(urls, read);
    },
    enabled,
    ...CACHING,
  });
  const fetched = useQuery({
    queryKey: ["youtube-channel-data", urls],
    queryFn: () => fetchMissingChannels(token, saved.data as SavedMatches, urls.length),
    enabled: enabled && !!saved.data && saved.data.missing.length > 0,
    ...CACHING,
  });
  // the saved answers' own object while nothing was fetched, so a list of cards is not drawn again
  const data = useMemo(
    () => (saved.data && fetched.data ? { ...saved.data.found, ...fetched.data } : (saved.data?.found ?? fetched.data)),
    [saved.data, fetched.data],
  );
  return { data, savedSettled: !enabled || !saved.isPending };
}
