/*
 * Supplies the ordered list of schema migrations, each a version number, a short description and a
 * raw SQL text that may hold many statements. The list is a function-local static built on the
 * first call, so every caller gets a reference to the same vector for the whole run. Versions run
 * from 1 to 23 in vector order. Versions 17 and 22 hold only SELECT 1, which keeps the numbering
 * without gaps while changing nothing. Version 1 creates every base table with IF NOT EXISTS, and
 * its closing UPDATE gives a job with a NULL category_id the category of one link of its channel;
 * with no ORDER BY, which link LIMIT 1 picks is unspecified, and on a new database it updates no
 * rows.
 */
#include "db/migrations.hpp"

namespace db {

// A migration's text is fixed once released: the bookkeeping keeps its checksum, and a changed text
// stops the start. Add new versions instead of editing old ones.
const std::vector<Migration>& quorvantis_migrations() {
  // Everything between the raw-string delimiters is part of the text, SQL comments and blank lines
  // included, so even a reworded comment inside a migration alters it. ALTER TABLE ... ADD COLUMN
  // has no IF NOT EXISTS form in SQLite, so a version such as 2 or 14 fails with a
  // duplicate-column error when run against a table that already has that column; those versions
  // depend on running once. The ON DELETE CASCADE and SET NULL clauses act only on connections
  // that turn on SQLite's foreign-key enforcement.
  static const std::vector<Migration> list = {
      {1, "create_all_tables", R"sql(
-- Settings table for API keys and app configuration
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

-- Named, coloured categories of channels, scripts and vault entries
CREATE TABLE IF NOT EXISTS categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

-- Saved YouTube channels (id is the YouTube channel id)
CREATE TABLE IF NOT EXISTS channels (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    profile_picture TEXT,
    subscriber_count INTEGER,
    total_views INTEGER,
    video_count INTEGER,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

-- Many-to-many links between channels and categories
CREATE TABLE IF NOT EXISTS channel_categories (
    channel_id TEXT,
    category_id INTEGER,
    PRIMARY KEY (channel_id, category_id),
    FOREIGN KEY (channel_id) REFERENCES channels(id) ON DELETE CASCADE,
    FOREIGN KEY (category_id) REFERENCES categories(id) ON DELETE CASCADE
);

-- One scraping job per scrape of a channel
CREATE TABLE IF NOT EXISTS script_jobs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    channel_id TEXT NOT NULL,
    channel_name TEXT NOT NULL,
    category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_script_jobs_category ON script_jobs(category_id);

-- The scraped scripts of a job
CREATE TABLE IF NOT EXISTS scripts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    job_id INTEGER NOT NULL,
    video_id TEXT NOT NULL,
    title TEXT NOT NULL,
    text TEXT NOT NULL,
    word_count INTEGER NOT NULL,
    FOREIGN KEY (job_id) REFERENCES script_jobs(id) ON DELETE CASCADE
);

-- Cached channel avatars as base64 data URLs
CREATE TABLE IF NOT EXISTS channel_avatars (
    channel_id TEXT PRIMARY KEY,
    avatar_url TEXT NOT NULL,
    cached_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

-- Tasks of the home page (today and ongoing)
CREATE TABLE IF NOT EXISTS tasks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    description TEXT,
    type TEXT NOT NULL CHECK(type IN ('today', 'ongoing')),
    status TEXT NOT NULL DEFAULT 'pending' CHECK(status IN ('pending', 'completed')),
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    completed_at DATETIME
);
CREATE INDEX IF NOT EXISTS idx_tasks_type ON tasks(type);
CREATE INDEX IF NOT EXISTS idx_tasks_status ON tasks(status);

CREATE TABLE IF NOT EXISTS chat_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    role TEXT NOT NULL CHECK(role IN ('user', 'assistant')),
    content TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_chat_messages_date ON chat_messages(DATE(created_at));

-- Finished scripts with their audio
CREATE TABLE IF NOT EXISTS vault_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    script_text TEXT NOT NULL,
    audio_filename TEXT,
    channel_name TEXT,
    category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_vault_entries_date ON vault_entries(created_at);
CREATE INDEX IF NOT EXISTS idx_vault_entries_category ON vault_entries(category_id);

-- Jobs of older databases without a category take the category of one of their channel's links
UPDATE script_jobs
SET category_id = (
    SELECT cc.category_id FROM channel_categories cc
    WHERE cc.channel_id = script_jobs.channel_id
    LIMIT 1
)
WHERE category_id IS NULL;
)sql"},
      {2, "add_archived_columns", R"sql(
-- Soft deletion: 0 = live, 1 = archived
ALTER TABLE channels ADD COLUMN archived INTEGER DEFAULT 0;
ALTER TABLE script_jobs ADD COLUMN archived INTEGER DEFAULT 0;
ALTER TABLE scripts ADD COLUMN archived INTEGER DEFAULT 0;
ALTER TABLE vault_entries ADD COLUMN archived INTEGER DEFAULT 0;
ALTER TABLE categories ADD COLUMN archived INTEGER DEFAULT 0;

CREATE INDEX IF NOT EXISTS idx_channels_archived ON channels(archived);
CREATE INDEX IF NOT EXISTS idx_script_jobs_archived ON script_jobs(archived);
CREATE INDEX IF NOT EXISTS idx_scripts_archived ON scripts(archived);
CREATE INDEX IF NOT EXISTS idx_vault_entries_archived ON vault_entries(archived);
CREATE INDEX IF NOT EXISTS idx_categories_archived ON categories(archived);
)sql"},
      {3, "add_category_colors", R"sql(
ALTER TABLE categories ADD COLUMN color TEXT;
)sql"},
      {4, "add_rewrite_and_ideation_tables", R"sql(
-- Rewrite chat messages per category, kept across sessions
CREATE TABLE IF NOT EXISTS rewrite_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    category_id INTEGER NOT NULL,
    role TEXT NOT NULL CHECK(role IN ('user', 'assistant')),
    content TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (category_id) REFERENCES categories(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_rewrite_messages_category ON rewrite_messages(category_id);

-- Saved rewrite rules per category
CREATE TABLE IF NOT EXISTS rewrite_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    category_id INTEGER NOT NULL,
    rule_text TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (category_id) REFERENCES categories(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_rewrite_rules_category ON rewrite_rules(category_id);

-- Ideas generated for a category
CREATE TABLE IF NOT EXISTS generated_ideas (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    hook TEXT NOT NULL,
    outline TEXT NOT NULL,
    style_tag TEXT,
    language TEXT DEFAULT 'en',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_generated_ideas_category ON generated_ideas(category_id);
)sql"},
      {5, "add_category_json_profile", R"sql(
ALTER TABLE categories ADD COLUMN json_profile TEXT;
)sql"},
      {6, "add_channel_json_profile", R"sql(
ALTER TABLE channels ADD COLUMN json_profile TEXT;
)sql"},
      {7, "add_script_status_and_activity_log", R"sql(
-- Script status: 'scraped', 'rewritten', 'sent_to_voicelab'
ALTER TABLE scripts ADD COLUMN status TEXT DEFAULT 'scraped';

-- Entries of the recent-activity feed
CREATE TABLE IF NOT EXISTS activity_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    activity_type TEXT NOT NULL,
    description TEXT NOT NULL,
    category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
    channel_name TEXT,
    script_count INTEGER,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_activity_log_date ON activity_log(created_at DESC);
)sql"},
      {8, "add_activity_references_and_profile_context", R"sql(
-- What an activity entry points to, for navigation
ALTER TABLE activity_log ADD COLUMN reference_id TEXT;
ALTER TABLE activity_log ADD COLUMN reference_type TEXT;

-- The context of a generated style profile
CREATE TABLE IF NOT EXISTS json_profile_context (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
    script1_text TEXT NOT NULL,
    script2_text TEXT NOT NULL,
    script3_text TEXT NOT NULL,
    prompt_used TEXT NOT NULL,
    model_used TEXT NOT NULL DEFAULT 'claude-sonnet-4-6',
    json_response TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_json_profile_context_channel ON json_profile_context(channel_id);
)sql"},
      {9, "add_rewritten_text_to_scripts", R"sql(
-- The rewritten version of the script
ALTER TABLE scripts ADD COLUMN rewritten_text TEXT;
)sql"},
      {10, "add_my_channels_analytics_cache", R"sql(
-- Cached YouTube Analytics answers for the user's own channels
CREATE TABLE IF NOT EXISTS my_channels_analytics_cache (
    channel_id TEXT NOT NULL,
    cache_key TEXT NOT NULL,
    analytics_json TEXT NOT NULL,
    cached_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (channel_id, cache_key)
);
CREATE INDEX IF NOT EXISTS idx_my_channels_cache_date ON my_channels_analytics_cache(cached_at);

-- The user's own YouTube channels (refresh_token is NULL for a channel added without OAuth)
CREATE TABLE IF NOT EXISTS my_channels (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    profile_picture TEXT,
    subscriber_count INTEGER,
    refresh_token TEXT,
    access_token TEXT,
    token_expires_at INTEGER,
    connected_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
)sql"},
      {11, "add_suggestion_clicks_table", R"sql(
-- Clicks on home-page suggestions, for weighted rotation
CREATE TABLE IF NOT EXISTS suggestion_clicks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    suggestion_id TEXT NOT NULL,
    clicked_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_suggestion_clicks_id ON suggestion_clicks(suggestion_id);
)sql"},
      {12, "add_channel_videos_cache", R"sql(
CREATE TABLE IF NOT EXISTS channel_videos_cache (
    channel_id TEXT PRIMARY KEY,
    videos_json TEXT NOT NULL,
    video_count INTEGER NOT NULL DEFAULT 0,
    scraped_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    last_viewed_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_channel_videos_last_viewed ON channel_videos_cache(last_viewed_at);
)sql"},
      {13, "add_chat_sessions", R"sql(
-- Assistant chat sessions
CREATE TABLE IF NOT EXISTS chat_sessions (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    messages_json TEXT NOT NULL DEFAULT '[]',
    is_pinned INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_chat_sessions_created ON chat_sessions(created_at);
CREATE INDEX IF NOT EXISTS idx_chat_sessions_pinned ON chat_sessions(is_pinned);
)sql"},
      {14, "add_posted_and_audio_duration_to_vault", R"sql(
ALTER TABLE vault_entries ADD COLUMN posted INTEGER DEFAULT 0;
ALTER TABLE vault_entries ADD COLUMN audio_duration REAL DEFAULT 0;
)sql"},
      {15, "add_performance_indexes", R"sql(
CREATE INDEX IF NOT EXISTS idx_chat_sessions_pinned_created ON chat_sessions(is_pinned DESC, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_scripts_job_id ON scripts(job_id);
CREATE INDEX IF NOT EXISTS idx_vault_entries_archived_created ON vault_entries(archived, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_script_jobs_archived_created ON script_jobs(archived, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_scripts_status ON scripts(status);
)sql"},
      {16, "add_is_oauth_to_my_channels", R"sql(
-- 1 for channels connected through OAuth, 0 for channels added by address
ALTER TABLE my_channels ADD COLUMN is_oauth INTEGER DEFAULT 1;
)sql"},
      {17, "allow_null_refresh_token", R"sql(
-- No change: refresh_token already accepts NULL.
SELECT 1;
)sql"},
      {18, "create_liked_ideas_table", R"sql(
-- Ideas the signed-in user liked
CREATE TABLE IF NOT EXISTS liked_ideas (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id TEXT NOT NULL,
    category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    hook TEXT NOT NULL,
    outline TEXT NOT NULL,
    style_tag TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_liked_ideas_user ON liked_ideas(user_id);
CREATE INDEX IF NOT EXISTS idx_liked_ideas_category ON liked_ideas(user_id, category_id);
)sql"},
      {19, "create_channel_stats_history", R"sql(
-- Daily snapshots of a channel's statistics
CREATE TABLE IF NOT EXISTS channel_stats_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    channel_id TEXT NOT NULL,
    date TEXT NOT NULL,
    total_views INTEGER NOT NULL,
    subscriber_count INTEGER,
    video_count INTEGER,
    views_delta INTEGER DEFAULT 0,
    subs_delta INTEGER DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(channel_id, date)
);
CREATE INDEX IF NOT EXISTS idx_channel_stats_channel ON channel_stats_history(channel_id);
CREATE INDEX IF NOT EXISTS idx_channel_stats_date ON channel_stats_history(channel_id, date DESC);
)sql"},
      {20, "add_custom_url_to_channels", R"sql(
-- The YouTube handle, like "@channelname"
ALTER TABLE channels ADD COLUMN custom_url TEXT;
)sql"},
      {21, "add_edited_to_vault_entries", R"sql(
ALTER TABLE vault_entries ADD COLUMN edited INTEGER DEFAULT 0;
)sql"},
      {22, "ensure_my_channels_structure", R"sql(
-- No change: channel_color is added by the start-up repair.
SELECT 1;
)sql"},
      {23, "create_voice_library_cache", R"sql(
-- Cached entries of the shared voice library
CREATE TABLE IF NOT EXISTS voice_library_cache (
    voice_id TEXT PRIMARY KEY,
    public_owner_id TEXT,
    name TEXT NOT NULL,
    gender TEXT,
    age TEXT,
    language TEXT,
    accent TEXT,
    description TEXT,
    use_case TEXT,
    category TEXT,
    preview_url TEXT,
    cached_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_voice_library_name ON voice_library_cache(name);
CREATE INDEX IF NOT EXISTS idx_voice_library_language ON voice_library_cache(language);
CREATE INDEX IF NOT EXISTS idx_voice_library_cached_at ON voice_library_cache(cached_at);
)sql"},
  };
  // The reference stays valid until program exit. Vector order is version order, so a new
  // migration goes at the end with the next number, 24.
  return list;
}

}  // namespace db
