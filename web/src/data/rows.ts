/** Rows as the data layer returns them (columns as stored: INTEGER/REAL numbers, TEXT strings, NULL null). */

export interface CategorySummary {
  id: number;
  name: string;
  color: string | null;
}

export interface CategoryRow extends CategorySummary {
  created_at: string | null;
  archived: number | null;
  json_profile: string | null;
}

export interface ChannelRow {
  id: string;
  name: string;
  profile_picture: string | null;
  subscriber_count: number | null;
  total_views: number | null;
  video_count: number | null;
  created_at: string | null;
  archived: number | null;
  json_profile: string | null;
  custom_url: string | null;
}

/** What `saveChannel` takes. */
export type ChannelInput = Pick<
  ChannelRow,
  "id" | "name" | "profile_picture" | "subscriber_count" | "total_views" | "video_count"
> & { custom_url?: string | null };

export interface ScriptJobRow {
  id: number;
  channel_id: string;
  channel_name: string;
  category_id: number | null;
  created_at: string;
  archived: number | null;
  script_count: number;
}

export interface ScriptRow {
  id: number;
  job_id: number;
  video_id: string;
  title: string;
  text: string;
  word_count: number;
  archived: number | null;
  status: string | null;
  rewritten_text: string | null;
}

export interface ScriptWithJob extends ScriptRow {
  channel_name: string;
  scraped_at: string;
}

export interface ScriptWithChannel extends ScriptWithJob {
  channel_id: string;
}

/** One transcript to file with `saveScriptJob`. */
export interface ScriptItem {
  video_id: string;
  title: string;
  text: string;
  word_count: number;
}

export interface SavedScriptJob {
  id: number;
  channel_id: string;
  channel_name: string;
  category_id: number | null;
  created_at: string;
  script_count: number;
}

export interface ActivityRow {
  id: number;
  activity_type: string;
  description: string;
  category_id: number | null;
  channel_name: string | null;
  script_count: number | null;
  reference_id: string | null;
  reference_type: string | null;
  created_at: string;
}

export interface CategoryScriptStats {
  script_count: number;
  last_scraped: string | null;
  channels: ChannelRow[];
}

export interface PipelineStats {
  waitingToRewrite: number;
  waitingToVoiceLab: number;
  inVault: number;
}

export interface ScrapedTabStats {
  totalScripts: number;
  totalCategories: number;
  mostActiveCategory: { name: string; color: string | null; scriptCount: number } | null;
  lastScrapedAt: string | null;
}

export interface RewriteMessageRow {
  id: number;
  category_id: number;
  role: "user" | "assistant";
  content: string;
  created_at: string;
}

export interface RewriteRuleRow {
  id: number;
  category_id: number;
  rule_text: string;
  created_at: string;
}

export interface LastRewriteSession {
  categoryId: number;
  categoryName: string;
  messageCount: number;
  lastMessageAt: string;
}

export interface JsonProfileContextRow {
  id: number;
  channel_id: string;
  script1_text: string;
  script2_text: string;
  script3_text: string;
  prompt_used: string;
  model_used: string;
  json_response: string;
  created_at: string;
}

/** An idea as generated (and as sent back as a liked idea). */
export interface IdeaInput {
  title: string;
  hook: string;
  outline: string;
  style_tag: string;
}

export interface SavedIdea {
  id: number;
  category_id: number;
  title: string;
  hook: string;
  outline: string;
  style_tag: string | null;
  language: string | null;
  created_at: string;
  rewritten: boolean;
  category_name: string;
}

export interface LikedIdeaRow extends IdeaInput {
  id: number;
  user_id: string;
  category_id: number;
  created_at: string;
}

export interface VaultEntryRow {
  id: number;
  title: string;
  script_text: string;
  audio_filename: string | null;
  channel_name: string | null;
  category_id: number | null;
  created_at: string;
  archived: number | null;
  posted: number | null;
  audio_duration: number | null;
  edited: number | null;
}

export interface VaultEntryInput {
  title: string;
  script_text: string;
  audio_filename: string | null;
  channel_name: string | null;
  category_id: number | null;
}

export interface TaskRow {
  id: number;
  title: string;
  description: string | null;
  type: "today" | "ongoing";
  status: "pending" | "completed";
  created_at: string;
  completed_at: string | null;
  position: number | null;
}

export interface TaskInput {
  title: string;
  description?: string | null;
  type: "today" | "ongoing";
}
