/** Answers of the backend commands, as JSON with snake_case members. */

export interface ChannelSearchResult {
  id: string;
  title: string;
  description: string;
  thumbnail: string;
  subscriber_count: number;
  view_count: number;
  video_count: number;
}

export interface ChannelDetails extends ChannelSearchResult {
  custom_url: string | null;
}

export interface ChannelShort {
  id: string;
  title: string;
  thumbnail: string;
  published_at: string;
  view_count: number;
}

export interface ChannelStatsRow {
  channel_id: string;
  date: string;
  total_views: number;
  subscriber_count: number | null;
  video_count: number | null;
  views_delta: number;
  subs_delta: number;
}

/** One day of the ViewStats history; its members keep the service's camelCase names. */
export interface ViewStatsEntry {
  date: string | null;
  subscriberCount: number | null;
  subscriberCountDelta: number | null;
  viewCount: number | null;
  viewCountDelta: number | null;
  videoCount: number | null;
  videoCountDelta: number | null;
  isToday: boolean | null;
}

export interface TranscriptSegment {
  start: number | null;
  duration: number | null;
  text: string;
}

export interface TranscriptResult {
  video_id: string;
  title: string;
  text: string;
  word_count: number;
  segments: TranscriptSegment[];
}

export interface TranscriptFailure {
  video_id: string;
  error: string;
}

export interface BulkTranscriptResult {
  successful: TranscriptResult[];
  failed: TranscriptFailure[];
}

export interface YtdlpChannelInfo {
  id: string;
  name: string;
  subscriber_count: number | null;
  thumbnail: string | null;
  description: string | null;
}

export interface ChatMessage {
  role: "user" | "assistant";
  content: string;
}

export interface ScriptSummary {
  title: string;
  preview: string;
}

export interface IdeaCard {
  title: string;
  hook: string;
  outline: string;
  style_tag: string;
}

export interface VoiceSettings {
  model_id: string;
  stability: number;
  similarity_boost: number;
  style: number;
  use_speaker_boost: boolean;
  speed: number;
}

export interface LineAudioResult {
  success: boolean;
  file_path: string;
  message: string;
  alignment?: {
    characters: string[];
    character_start_times_seconds: number[];
    character_end_times_seconds: number[];
  };
}

export interface VoiceInfo {
  voice_id: string;
  name: string;
  labels: Record<string, string>;
  description: string | null;
  preview_url: string | null;
  category: string | null;
}

export interface SharedVoice {
  voice_id: string;
  public_owner_id: string | null;
  name: string;
  gender: string | null;
  age: string | null;
  language: string | null;
  accent: string | null;
  description: string | null;
  use_case: string | null;
  category: string | null;
  preview_url: string | null;
}

export interface QrAuthStart {
  auth_url: string;
}

export interface OAuthTokens {
  access_token: string;
  refresh_token: string;
  expires_at: number;
}

export interface OwnedChannel {
  id: string;
  title: string;
  thumbnail: string;
  subscriber_count: number;
}

export interface VideoReachRecord {
  channel_id: string;
  video_id: string;
  shorts_feed_impressions: number;
  engaged_views: number;
  report_date: string;
}

export interface ReportingSetupResult {
  channel_id: string;
  channel_name: string;
  job_id: string | null;
  status: "created" | "existing" | "error";
  error: string | null;
}

export interface ChannelReportingStatus {
  channel_id: string;
  has_job: boolean;
  job_id: string | null;
  last_download: string | null;
  videos_with_data: number;
}

export interface ChannelAnalytics {
  views: number;
  watch_time_minutes: number;
  average_view_duration: number;
  average_view_percentage: number;
  subscribers_gained: number;
  subscribers_lost: number;
  estimated_revenue: number | null;
  engaged_views: number;
  avg_video_duration: number;
  shorts_feed_impressions: number;
  shorts_engaged_views: number;
}

export interface TimeSeriesPoint {
  date: string;
  views: number;
  revenue: number | null;
  subscribers_gained: number;
  subscribers_lost: number;
  net_subscribers: number;
}

export interface TopVideo {
  video_id: string;
  title: string;
  thumbnail: string;
  views: number;
  watch_time_minutes: number;
  average_view_duration: number;
}

export interface CountryStat {
  country_code: string;
  country_name: string;
  views: number;
  watch_time_minutes: number;
  percentage: number;
}

export interface TrafficSourceStat {
  source_type: string;
  display_name: string;
  views: number;
  percentage: number;
}

/** One video's detail report (`youtube_get_video_detailed_stats`), members in the order the command writes them. */
export interface VideoDetailedStats {
  video_id: string;
  /** The video id when the Data API gave no title. */
  title: string;
  /** High, else medium, else default thumbnail URL; empty when none. */
  thumbnail: string;
  views: number;
  engaged_views: number;
  /** 0 when the channel may not see revenue; null when the service gave a value that is not finite. */
  estimated_revenue: number | null;
  /** Seconds. */
  average_view_duration: number;
  /** The video's length in seconds; 0 when unknown. */
  video_duration: number;
  watch_time_minutes: number;
  traffic_sources: TrafficSourceStat[];
  shorts_feed_impressions: number;
  shorts_engaged_views: number;
  /** True once the video is 72 hours old, or when its publication time is unknown. */
  is_data_settled: boolean;
  /** RFC 3339 publication time as the Data API gave it; empty when unknown. */
  published_at: string;
}

export interface StoredChatMessage {
  role: string;
  content: string;
  timestamp: string;
}

export interface ChatSession {
  id: string;
  name: string;
  messages: StoredChatMessage[];
  is_pinned: boolean;
  created_at: string;
  updated_at: string;
}

export interface ChatSessionSummary {
  id: string;
  name: string;
  first_user_message: string | null;
  is_pinned: boolean;
  created_at: string;
  message_count: number;
}
