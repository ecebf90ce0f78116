import { invoke, invokeBytes } from "../platform";
import { readLineFilesInWorker } from "./lineFilesReader";
import { unpackFiles } from "./packedFiles";
import type {
  BulkTranscriptResult,
  ChannelAnalytics,
  ChannelDetails,
  ChannelReportingStatus,
  ChannelSearchResult,
  ChannelShort,
  ChannelStatsRow,
  ChatMessage,
  ChatSession,
  ChatSessionSummary,
  CountryStat,
  IdeaCard,
  LineAudioResult,
  OAuthTokens,
  OwnedChannel,
  QrAuthStart,
  ReportingSetupResult,
  ScriptSummary,
  SharedVoice,
  TimeSeriesPoint,
  TopVideo,
  TrafficSourceStat,
  VideoDetailedStats,
  VideoReachRecord,
  ViewStatsEntry,
  VoiceInfo,
  VoiceSettings,
  YtdlpChannelInfo,
} from "./commandTypes";

/**
 * One wrapper per backend command: the command name and its argument keys are fixed here.
 * Each resolves with the command's answer unchanged or rejects with its error text.
 */
function call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  // Absent optional arguments are left out of the call rather than sent as undefined.
  const present: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) if (value !== undefined) present[key] = value;
  return invoke<T>(command, present);
}

/**
 * The words with which the native side begins the description of a request to the maker's backend that
 * no answer came back to (connection refused, nothing returned, time-out): the service is down or out of
 * reach, which says nothing about the thing asked for.
 */
export const SERVICE_UNREACHABLE = "Could not reach the Quorvantis service";

/** Whether a command failed because the maker's backend could not be reached. */
export const isServiceUnreachable = (err: unknown) => typeof err === "string" && err.includes(SERVICE_UNREACHABLE);

// Competitor research

export const searchChannels = (query: string, apiKey: string) =>
  call<ChannelSearchResult[]>("search_channels", { query, apiKey });

export const getChannelDetails = (channelId: string, apiKey: string) =>
  call<ChannelDetails>("get_channel_details", { channelId, apiKey });

export const getChannelShorts = (
  channelId: string,
  authToken?: string,
  maxResults?: number,
  offset?: number,
  sortBy?: string,
) => call<ChannelShort[]>("get_channel_shorts", { channelId, authToken, maxResults, offset, sortBy });

export const getTopShortsByViews = (channelId: string, count: number) =>
  call<ChannelShort[]>("get_top_shorts_by_views", { channelId, count });

export const getViewStatsAllTime = (channelName: string, authToken: string) =>
  call<ViewStatsEntry[]>("get_viewstats_all_time", { channelName, authToken });

export const recordChannelStats = (channelId: string, authToken: string) =>
  call<ChannelStatsRow>("record_channel_stats", { channelId, authToken });

export const getChannelStatsHistory = (channelId: string) =>
  call<ChannelStatsRow[]>("get_channel_stats_history", { channelId });

export const fetchChannelAvatarBase64 = (channelId: string) =>
  call<string>("fetch_channel_avatar_base64", { channelId });

/** Each channel's answer as `fetchChannelAvatarBase64` gives it, for those that have one (at most 50 a call). */
export const fetchChannelAvatarsBase64 = (channelIds: string[]) =>
  call<Record<string, string>>("fetch_channel_avatars_base64", { channelIds });

export const downloadImageAsBase64 = (imageUrl: string) => call<string>("download_image_as_base64", { imageUrl });

// Transcripts

export const getBulkTranscripts = (videoIds: string[]) =>
  call<BulkTranscriptResult>("get_bulk_transcripts", { videoIds });

export const getChannelInfoYtdlp = (channelUrl: string) =>
  call<YtdlpChannelInfo>("ytdlp_get_channel_info", { channelUrl });

// AI script writing

export const rewriteWithClaude = (
  authToken: string,
  messages: ChatMessage[],
  rules: string[],
  categoryName: string,
  jsonProfile?: string | null,
) =>
  call<string>("rewrite_with_claude", {
    authToken,
    messages,
    rules,
    categoryName,
    jsonProfile: jsonProfile ? jsonProfile : null,
  });

export const generateStyleProfile = (authToken: string, scripts: string[]) =>
  call<string>("generate_style_profile", { authToken, scripts });

export const generateIdeasWithClaude = (
  authToken: string,
  scriptSummaries: ScriptSummary[],
  categoryName: string,
  language: string,
  likedIdeas?: IdeaCard[],
) => call<IdeaCard[]>("generate_ideas_with_claude", { authToken, scriptSummaries, categoryName, language, likedIdeas });

export const reformatScriptForVault = (authToken: string, scriptText: string) =>
  call<string>("reformat_script_for_vault", { authToken, scriptText });

/** The first six words of the script, or "Untitled Script". */
function fallbackVaultTitle(scriptText: string): string {
  const words = scriptText.trim().split(/\s+/).filter(Boolean).slice(0, 6);
  return words.length > 0 ? words.join(" ") : "Untitled Script";
}

/** A short title for a vault entry; never fails (falls back to the script's first words). */
export async function generateVaultTitle(authToken: string, scriptText: string): Promise<string> {
  try {
    const answer = await call<string>("generate_vault_title", { authToken, scriptText });
    const title = answer.replace(/<[^>]+>/g, "").replace(/\s+/g, " ").trim();
    // Characters, not UTF-16 units: a lone emoji is one character and too short.
    if ([...title].length >= 2 && !/task/i.test(title)) return title;
  } catch (err) {
    console.error("Failed to generate vault title:", err);
  }
  return fallbackVaultTitle(scriptText);
}

// Voice production

export const fetchSharedVoices = (authToken: string, page?: number, pageSize?: number, search?: string) =>
  call<SharedVoice[]>("fetch_shared_voices", { authToken, page, pageSize, search });

export const generateLineAudio = (
  authToken: string,
  voiceId: string,
  text: string,
  lineIndex: number,
  sessionId: string,
  voiceSettings?: VoiceSettings | null,
  publicOwnerId?: string | null,
) =>
  call<LineAudioResult>("generate_line_audio", {
    authToken,
    voiceId,
    text,
    lineIndex,
    sessionId,
    voiceSettings,
    // Only an absent owner id is left out: an empty one still asks for the shared-library route.
    publicOwnerId: publicOwnerId ?? undefined,
  });

export const getLineAudioPath = (sessionId: string, lineIndex: number) =>
  call<string | null>("get_line_audio_path", { sessionId, lineIndex });

/** The most bytes of line files one read_line_audio_files call answers; a line file is never larger. */
export const LINE_FILES_BYTES_PER_READ = 32 << 20;

/**
 * Line files from one bytes call, one promise per path: the paths go as bytes (joined by NUL, which
 * no path holds) and the answer is packed (see unpackFiles). Each file is read from the answer as it
 * arrives, into a buffer of its own, and handed on once complete; undefined for a file to read
 * through the fs plugin instead. A failed call rejects the files not yet handed on. The answer is
 * read by a worker where the page has one, so a page busy drawing does not hold the files up.
 */
export function readLineAudioFiles(paths: string[]): Promise<ArrayBuffer | undefined>[] {
  const settle: ((file: ArrayBuffer | undefined) => void)[] = [];
  const fail: ((err: unknown) => void)[] = [];
  const files = paths.map(() => new Promise<ArrayBuffer | undefined>((resolve, reject) => (settle.push(resolve), fail.push(reject))));
  const bytes = new TextEncoder().encode(paths.join("\0"));
  const deliver = (i: number, file: ArrayBuffer | undefined) => settle[i](file);
  const onThisThread = () =>
    invokeBytes<ReadableStream<Uint8Array>>("read_line_audio_files", "paths", bytes, {}, "stream").then((answer) => unpackFiles(answer, paths.length, deliver));
  // In the worker where there is one; where its read fails, the page asks again itself (the files
  // already delivered stay as they are).
  (readLineFilesInWorker(bytes, paths.length, deliver)?.catch(onThisThread) ?? onThisThread())
    // A file the answer ends before is left out.
    .then(() => settle.forEach((resolve) => resolve(undefined)))
    .catch((err) => fail.forEach((reject) => reject(err)));
  return files;
}

export const clearSessionAudio = (sessionId: string) => call<null>("clear_session_audio", { sessionId });

export const playAudioFile = (filePath: string) => call<null>("play_audio_file", { filePath });

export const stopAudio = () => call<null>("stop_audio");

export const getElevenLabsVoices = (sessionToken: string) =>
  call<VoiceInfo[]>("get_elevenlabs_voices", { sessionToken });

export const getElevenLabsVoice = (sessionToken: string, voiceId: string) =>
  call<VoiceInfo>("get_elevenlabs_voice", { sessionToken, voiceId });

/** 16-bit little-endian stereo samples at 44.1 kHz in, the MP3 file out, both as raw bytes. */
export const encodeMp3 = (pcm: Uint8Array) => invokeBytes<Uint8Array>("encode_mp3", "pcm", pcm);

/**
 * The same file fed in pieces while later ones are still mixed: start, append each piece (its first
 * sample frame `at`; the calls may land in any order), then finish with the last piece once the others
 * are in, for the file's bytes; or cancel.
 */
export const encodeMp3Start = () => call<{ session: number }>("encode_mp3_start");
export const encodeMp3Append = (session: number, at: number, pcm: Uint8Array) =>
  invokeBytes<null>("encode_mp3_append", "pcm", pcm, { session, at });
export const encodeMp3Finish = (session: number, at: number, pcm: Uint8Array) =>
  invokeBytes<Uint8Array>("encode_mp3_finish", "pcm", pcm, { session, at });
export const encodeMp3Cancel = (session: number) => call<null>("encode_mp3_cancel", { session });

export const deleteVaultAudio = (filename: string) => call<null>("delete_vault_audio", { filename });

/** The export folder; the pages write to its "audio" and "vault" folders. */
export const getExportsPath = () => call<string>("get_exports_path");

// YouTube account and reporting

export const youtubeOAuthRefresh = (refreshToken: string, clientId?: string | null, clientSecret?: string | null) =>
  call<OAuthTokens>("youtube_oauth_refresh", { refreshToken, clientId, clientSecret });

export const youtubeGetMyChannels = (accessToken: string) =>
  call<OwnedChannel[]>("youtube_get_my_channels", { accessToken });

export const youtubeOAuthQrStart = (clientId?: string | null, clientSecret?: string | null) =>
  call<QrAuthStart>("youtube_oauth_qr_start", { clientId, clientSecret });

export const youtubeOAuthQrExchange = (authCode: string, clientId?: string | null, clientSecret?: string | null) =>
  call<string>("youtube_oauth_qr_exchange", { authCode, clientId, clientSecret });

export const youtubeOAuthQrCancel = () => call<null>("youtube_oauth_qr_cancel");

export const youtubeReportingSetupAllChannels = (clientId?: string | null, clientSecret?: string | null) =>
  call<ReportingSetupResult[]>("youtube_reporting_setup_all_channels", { clientId, clientSecret });

export const youtubeReportingDownloadAllReports = (clientId?: string | null, clientSecret?: string | null) =>
  call<Record<string, VideoReachRecord[]>>("youtube_reporting_download_all_reports", { clientId, clientSecret });

export const youtubeReportingGetVideoReach = (channelId: string, videoId: string) =>
  call<VideoReachRecord | null>("youtube_reporting_get_video_reach", { channelId, videoId });

export const youtubeReportingGetChannelStatus = (channelId: string) =>
  call<ChannelReportingStatus>("youtube_reporting_get_channel_status", { channelId });

// Channel analytics

const analytics =
  <T>(command: string) =>
  (accessToken: string, channelId: string, startDate: string, endDate: string) =>
    call<T>(command, { accessToken, channelId, startDate, endDate });

export const youtubeGetAnalytics = analytics<ChannelAnalytics>("youtube_get_analytics");
export const youtubeGetTimeSeries = analytics<TimeSeriesPoint[]>("youtube_get_time_series");
export const youtubeGetTopVideos = analytics<TopVideo[]>("youtube_get_top_videos");
export const youtubeGetAudienceCountries = analytics<CountryStat[]>("youtube_get_audience_countries");
export const youtubeGetTrafficSources = analytics<TrafficSourceStat[]>("youtube_get_traffic_sources");

export const youtubeGetVideoDetailedStats = (
  accessToken: string,
  channelId: string,
  videoId: string,
  startDate: string,
  endDate: string,
) => call<VideoDetailedStats>("youtube_get_video_detailed_stats", { accessToken, channelId, videoId, startDate, endDate });

// Assistant

export const chatWithClaude = (authToken: string, messages: ChatMessage[], systemPrompt?: string) =>
  call<string>("chat_with_claude", { authToken, messages, systemPrompt });

export const createChatSession = (name: string) => call<string>("create_chat_session", { name });

/** The conversation, or null when no conversation has that id. */
export const getChatSession = (sessionId: string) => call<ChatSession | null>("get_chat_session", { sessionId });

export const getChatSessions = () => call<ChatSessionSummary[]>("get_chat_sessions");

export const addMessageToSession = (sessionId: string, role: string, content: string) =>
  call<null>("add_message_to_session", { sessionId, role, content });

export const renameChatSession = (sessionId: string, newName: string) =>
  call<null>("rename_chat_session", { sessionId, newName });

export const togglePinSession = (sessionId: string) => call<boolean>("toggle_pin_session", { sessionId });

export const deleteChatSession = (sessionId: string) => call<null>("delete_chat_session", { sessionId });

// My Channels: the five reports of one channel in one call

/** One report of the combined call: its answer, or the error that report alone met. */
export type ChannelReportPart = { ok: unknown } | { error: string };

/** Analytics, time series, top videos, countries and traffic of one channel, each settled on its own. */
export const youtubeGetChannelReports = analytics<
  Record<"analytics" | "timeseries" | "topvideos" | "countries" | "traffic", ChannelReportPart>
>("youtube_get_channel_reports");
