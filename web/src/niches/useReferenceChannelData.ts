import { useQuery } from "@tanstack/react-query";
import { getChannelByHandle, getChannelById, getSavedChannelsMap } from "../data/channels";
import { getChannelDetails, searchChannels } from "../data/commands";
import type { ChannelRow } from "../data/rows";
import { useAuth } from "../shell/auth/AuthProvider";
import { formatChannelCount, parseYouTubeChannelUrl, type ParsedChannelUrl } from "./nicheLogic";

export interface ReferenceChannelData {
  channelId: string;
  title: string;
  thumbnail: string;
  banner: null;
  subscriberCount: string;
  viewCount: string;
}

function fromSaved(row: ChannelRow): ReferenceChannelData {
  return {
    channelId: row.id,
    title: row.name,
    thumbnail: row.profile_picture ?? "",
    banner: null,
    subscriberCount: formatChannelCount(row.subscriber_count ?? 0),
    viewCount: formatChannelCount(row.total_views ?? 0),
  };
}

function matchSaved(saved: Record<string, ChannelRow>, parsed: ParsedChannelUrl): ChannelRow | undefined {
  if (parsed.type === "id") return saved[parsed.value];
  const value = parsed.value.toLowerCase();
  return Object.values(saved).find((row) => {
    const custom = (row.custom_url ?? "").toLowerCase();
    return custom === `@${value}` || custom === value || row.name.toLowerCase() === value;
  });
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
      subscriberCount: formatChannelCount(details.subscriber_count),
      viewCount: formatChannelCount(details.view_count),
    };
  } catch (err) {
    console.error("Failed to fetch YouTube channel data:", err);
    return null;
  }
}

/** Resolves each address one after the other; addresses that cannot be resolved are left out. */
export async function loadReferenceChannels(
  token: string,
  urls: string[],
): Promise<Record<string, ReferenceChannelData>> {
  const saved = await getSavedChannelsMap();
  const out: Record<string, ReferenceChannelData> = {};
  let found = 0;
  for (const url of urls) {
    const parsed = parseYouTubeChannelUrl(url);
    if (!parsed) {
      console.warn("Could not extract identifier from URL:", url);
      continue;
    }
    const hit = matchSaved(saved, parsed);
    const data = hit ? fromSaved(hit) : await fetchReferenceChannel(token, parsed);
    if (data) {
      out[url] = data;
      found += 1;
    }
  }
  console.log("YouTube channel data: cache hits + API fetches =", `${found}/${urls.length}`);
  return out;
}

const THIRTY_MINUTES = 30 * 60 * 1000;

export function useReferenceChannelData(urls: string[]) {
  const { session, isAuthenticated } = useAuth();
  const token = session?.access_token ?? "";
  return useQuery({
    queryKey: ["youtube-channel-data", urls],
    queryFn: () => loadReferenceChannels(token, urls),
    enabled: isAuthenticated && urls.length > 0,
    staleTime: THIRTY_MINUTES,
    gcTime: 2 * THIRTY_MINUTES,
    refetchOnWindowFocus: false,
    refetchOnMount: false,
    retry: 1,
  });
}
