-- The schema as the 23 numbered migrations leave it (without the columns the web side adds itself).
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);

CREATE TABLE IF NOT EXISTS categories (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  archived INTEGER DEFAULT 0,
  color TEXT,
  json_profile TEXT
);

CREATE TABLE IF NOT EXISTS channels (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  profile_picture TEXT,
  subscriber_count INTEGER,
  total_views INTEGER,
  video_count INTEGER,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  archived INTEGER DEFAULT 0,
  json_profile TEXT,
  custom_url TEXT
);

CREATE TABLE IF NOT EXISTS channel_categories (
  channel_id TEXT REFERENCES channels(id) ON DELETE CASCADE,
  category_id INTEGER REFERENCES categories(id) ON DELETE CASCADE,
  PRIMARY KEY (channel_id, category_id)
);

CREATE TABLE IF NOT EXISTS script_jobs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  channel_id TEXT NOT NULL,
  channel_name TEXT NOT NULL,
  category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  archived INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_script_jobs_category ON script_jobs(category_id);

CREATE TABLE IF NOT EXISTS scripts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  job_id INTEGER NOT NULL,
  video_id TEXT NOT NULL,
  title TEXT NOT NULL,
  text TEXT NOT NULL,
  word_count INTEGER NOT NULL,
  archived INTEGER DEFAULT 0,
  status TEXT DEFAULT 'scraped',
  rewritten_text TEXT,
  FOREIGN KEY (job_id) REFERENCES script_jobs(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_scripts_job_id ON scripts(job_id);

CREATE TABLE IF NOT EXISTS channel_avatars (
  channel_id TEXT PRIMARY KEY,
  avatar_url TEXT NOT NULL,
  cached_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS tasks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  description TEXT,
  type TEXT NOT NULL CHECK(type IN ('today', 'ongoing')),
  status TEXT NOT NULL DEFAULT 'pending' CHECK(status IN ('pending', 'completed')),
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  completed_at DATETIME
);

CREATE TABLE IF NOT EXISTS chat_messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  role TEXT NOT NULL CHECK(role IN ('user', 'assistant')),
  content TEXT NOT NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS vault_entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  script_text TEXT NOT NULL,
  audio_filename TEXT,
  channel_name TEXT,
  category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  archived INTEGER DEFAULT 0,
  posted INTEGER DEFAULT 0,
  audio_duration REAL DEFAULT 0,
  edited INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS rewrite_messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  category_id INTEGER NOT NULL,
  role TEXT NOT NULL CHECK(role IN ('user', 'assistant')),
  content TEXT NOT NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (category_id) REFERENCES categories(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS rewrite_rules (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  category_id INTEGER NOT NULL,
  rule_text TEXT NOT NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (category_id) REFERENCES categories(id) ON DELETE CASCADE
);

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

CREATE TABLE IF NOT EXISTS activity_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  activity_type TEXT NOT NULL,
  description TEXT NOT NULL,
  category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  channel_name TEXT,
  script_count INTEGER,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  reference_id TEXT,
  reference_type TEXT
);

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

CREATE TABLE IF NOT EXISTS my_channels_analytics_cache (
  channel_id TEXT NOT NULL,
  cache_key TEXT NOT NULL,
  analytics_json TEXT NOT NULL,
  cached_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (channel_id, cache_key)
);

CREATE TABLE IF NOT EXISTS my_channels (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  profile_picture TEXT,
  subscriber_count INTEGER,
  refresh_token TEXT,
  access_token TEXT,
  token_expires_at INTEGER,
  connected_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  is_oauth INTEGER DEFAULT 1
);

CREATE TABLE IF NOT EXISTS suggestion_clicks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  suggestion_id TEXT NOT NULL,
  clicked_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS channel_videos_cache (
  channel_id TEXT PRIMARY KEY,
  videos_json TEXT NOT NULL,
  video_count INTEGER NOT NULL DEFAULT 0,
  scraped_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  last_viewed_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS chat_sessions (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  messages_json TEXT NOT NULL DEFAULT '[]',
  is_pinned INTEGER NOT NULL DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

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
