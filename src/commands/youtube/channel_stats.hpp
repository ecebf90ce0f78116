#pragma once
// Daily snapshots of a competitor channel's public counts (table channel_stats_history, one row per
// channel and UTC day) with the differences to the latest earlier stored day.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_decode.hpp"
#include "core/result.hpp"
#include "core/row_read.hpp"
#include "core/sqlite.hpp"

namespace commands {

struct ChannelStatsRow {
  std::string channel_id;
  std::string date;  // "%Y-%m-%d", UTC
  int64_t total_views = 0;
  std::optional<int64_t> subscriber_count;
  std::optional<int64_t> video_count;
  int64_t views_delta = 0;
  int64_t subs_delta = 0;
  core::json to_json() const;
};

// Today's row: the stored one when there is one (no lookup, no quota), else a fresh lookup stored with
// its deltas. `date` is the UTC day to file it under.
core::Result<ChannelStatsRow> record_channel_stats_on(const std::string& channel_id, const std::string& token,
                                                      const std::string& date);
core::Result<ChannelStatsRow> record_channel_stats(const std::string& channel_id, const std::string& token);

// The channel's rows, oldest day first.
core::Result<std::vector<ChannelStatsRow>> get_channel_stats_history(const std::string& channel_id);

// The stored counts of one channel and day.
struct StatsRowForDate {
  int64_t total_views = 0;
  std::optional<int64_t> subscriber_count;
  std::optional<int64_t> video_count;
  int64_t views_delta = 0;
  int64_t subs_delta = 0;
};

// The counts of the latest day stored before a given one.
struct PreviousStatsRow {
  int64_t total_views = 0;
  std::optional<int64_t> subscriber_count;
};

// Single-row reads of the history: nothing when no such day is stored.
core::RowRead<StatsRowForDate> query_stats_row_for_date(const core::SqliteConnection& conn,
                                                        const std::string& channel_id, const std::string& date);
core::RowRead<PreviousStatsRow> query_previous_stats_row(const core::SqliteConnection& conn,
                                                         const std::string& channel_id, const std::string& date);

}  // namespace commands
