import {
  getAllSettings,
  getBulkTranscripts,
  getChannelShorts,
  updateMyChannelAccessToken,
  youtubeGetTopVideos,
  youtubeGetVideoDetailedStats,
  youtubeOAuthRefresh,
  type ConnectedChannel,
} from "../data";
import { dateRange, type TopShortStats, type VideoTranscript } from "./suggestions";

export const NO_ANALYTICS = "Analytics not available for URL-based channels";
export const NO_VIDEOS = "No videos found for this channel";

/** Failures of the guided actions whose text is shown to the user. */
export class GuidedActionError extends Error {}

/**
 * A usable access token for one of the user's own channels: kept while it has more than a minute
 * left, refreshed (and stored) otherwise; none for a channel without OAuth or refresh token.
 */
export async function getChannelAccessToken(
  channel: ConnectedChannel,
  nowSeconds: number = Date.now() / 1000,
): Promise<string | null> {
  if (!channel.is_oauth || !channel.refresh_token) return null;
  if (channel.access_token && channel.token_expires_at != null && channel.token_expires_at - nowSeconds > 60) {
    return channel.access_token;
  }
  const settings = await getAllSettings();
  const tokens = await youtubeOAuthRefresh(
    channel.refresh_token,
    settings.google_client_id ?? null,
    settings.google_client_secret ?? null,
  );
  await updateMyChannelAccessToken(channel.id, tokens.access_token, tokens.expires_at);
  return tokens.access_token;
}

async function tokenOrFail(channel: ConnectedChannel): Promise<string> {
  const token = await getChannelAccessToken(channel);
  if (!token) throw new GuidedActionError(NO_ANALYTICS);
  return token;
}

const numberOr0 = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export async function fetchTopShortStats(channel: ConnectedChannel): Promise<TopShortStats> {
  const token = await tokenOrFail(channel);
  const { startDate, endDate } = dateRange(90);
  const videos = await youtubeGetTopVideos(token, channel.id, startDate, endDate);
  if (!videos.length) throw new GuidedActionError(NO_VIDEOS);
  const top = videos[0];
  const detail = await youtubeGetVideoDetailedStats(token, channel.id, top.video_id, startDate, endDate);
  const sources = Array.isArray(detail.traffic_sources) ? (detail.traffic_sources as unknown as Record<string, unknown>[]) : [];
  return {
    videoId: top.video_id,
    title: top.title,
    views: top.views,
    engagedViews: numberOr0(detail.engaged_views),
    averageWatchTime: numberOr0(detail.average_view_duration),
    trafficSources: sources.map((s) => ({
      source: String(s.display_name || s.source_type || ""),
      views: numberOr0(s.views),
    })),
  };
}

async function transcriptsOf(videoIds: string[]): Promise<VideoTranscript[]> {
  const result = await getBulkTranscripts(videoIds);
  return result.successful.map((t) => ({ title: t.title, text: t.text }));
}

export async function fetchTopVideoTranscripts(channel: ConnectedChannel, count = 5): Promise<VideoTranscript[]> {
  const token = await tokenOrFail(channel);
  const { startDate, endDate } = dateRange(90);
  const ids = (await youtubeGetTopVideos(token, channel.id, startDate, endDate)).slice(0, count).map((v) => v.video_id);
  if (!ids.length) throw new GuidedActionError(NO_VIDEOS);
  return transcriptsOf(ids);
}

export async function fetchLatestShortTranscripts(channel: ConnectedChannel, count = 5): Promise<VideoTranscript[]> {
  const shorts = await getChannelShorts(channel.id, undefined, count);
  if (!shorts.length) throw new GuidedActionError(NO_VIDEOS);
  return transcriptsOf(shorts.slice(0, count).map((s) => s.id));
}
