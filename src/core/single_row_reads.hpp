/*
 * Declares one-row lookups over the channel, statistics, reach and chat-session tables. Each
 * struct mirrors its SELECT's columns in order, and each lookup binds only the ids and dates it
 * names.
 */
#pragma once
// Reads of exactly one row: each answers the row, or nothing when there is none (each caller decides
// what that means), or the SQLite error (parameter count, column type, ...). Parameters are bound as
// text in the order given.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace core {

struct StatsRowForDate {
  int64_t total_views = 0;
  // Absent when the stored value is NULL.
  std::optional<int64_t> subscriber_count;
  std::optional<int64_t> video_count;
  int64_t views_delta = 0;
  int64_t subs_delta = 0;
};

struct PreviousStatsRow {
  int64_t total_views = 0;
  std::optional<int64_t> subscriber_count;
};

struct ReportingState {
  // Each field is absent when its column is NULL. The struct itself is absent only when no
  // my_channels row has that id.
  std::optional<std::string> reporting_job_id;
  std::optional<std::string> last_report_download;
};

struct LatestReachRow {
  std::string channel_id;
  std::string video_id;
  int64_t shorts_feed_impressions = 0;
  int64_t engaged_views = 0;
  std::string report_date;
};

struct ChatSessionRow {
  std::string id;
  std::string name;
  // Empty also when the stored value is NULL or not text, not only when an empty string is stored.
  std::string messages_json;
  int32_t is_pinned = 0;
  std::string created_at;
  std::string updated_at;
};

// The outer Result carries failures and the inner optional tells whether a row matched, so a
// caller must check both before using the value.
template <class T>
using RowRead = Result<std::optional<T>>;

RowRead<std::string> query_cached_avatar_url(const SqliteConnection& conn, const std::string& channel_id);
RowRead<StatsRowForDate> query_stats_row_for_date(const SqliteConnection& conn, const std::string& channel_id,
                                                  const std::string& date);
RowRead<PreviousStatsRow> query_previous_stats_row(const SqliteConnection& conn, const std::string& channel_id,
                                                   const std::string& date);
RowRead<ReportingState> query_reporting_state(const SqliteConnection& conn, const std::string& channel_id);
// On success this always holds a count, which is 0 when nothing matches.
RowRead<int64_t> query_reach_video_count(const SqliteConnection& conn, const std::string& channel_id);
RowRead<LatestReachRow> query_latest_reach_row(const SqliteConnection& conn, const std::string& channel_id,
                                               const std::string& video_id);
RowRead<std::string> query_session_messages_json(const SqliteConnection& conn, const std::string& session_id);
RowRead<ChatSessionRow> query_chat_session_row(const SqliteConnection& conn, const std::string& session_id);
RowRead<int32_t> query_session_is_pinned(const SqliteConnection& conn, const std::string& session_id);

}  // namespace core
