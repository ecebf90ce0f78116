/*
 * Holds, as a raw string so the SQL needs no escaping, one script that creates five tables for
 * tests to run against a fresh database before exercising code that reads or writes those tables.
 */
#pragma once
// The tables that the native side reads and writes itself, as the migrations declare them, for tests
// that need them without running the whole migration list.
namespace testsupport {

// Each statement uses IF NOT EXISTS, so running the script on a database that already has the
// tables does nothing; UNIQUE(channel_id, date) and the composite key of shorts_reach_data make a
// second row for the same channel and day, or the same channel, video and report date, a
// constraint error.
inline constexpr const char* kNativeTablesSchema = R"sql(
CREATE TABLE IF NOT EXISTS channel_avatars (
  channel_id TEXT PRIMARY KEY,
  avatar_url TEXT NOT NULL,
  cached_at DATETIME DEFAULT CURRENT_TIMESTAMP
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
CREATE TABLE IF NOT EXISTS my_channels (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  profile_picture TEXT,
  subscriber_count INTEGER,
  refresh_token TEXT,
  access_token TEXT,
  token_expires_at INTEGER,
  connected_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  is_oauth INTEGER DEFAULT 1,
  reporting_job_id TEXT,
  last_report_download TEXT
);
CREATE TABLE IF NOT EXISTS shorts_reach_data (
  channel_id TEXT NOT NULL,
  video_id TEXT NOT NULL,
  shorts_feed_impressions INTEGER NOT NULL,
  engaged_views INTEGER NOT NULL,
  report_date TEXT NOT NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (channel_id, video_id, report_date)
);
CREATE TABLE IF NOT EXISTS chat_sessions (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  messages_json TEXT NOT NULL DEFAULT '[]',
  is_pinned INTEGER NOT NULL DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
)sql";

}  // namespace testsupport
