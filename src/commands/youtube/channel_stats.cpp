/*
 * Keeps one stats row per channel and day in channel_stats_history and reads the rows back.
 * record_channel_stats_on returns the stored row for the date if there is one. Otherwise it
 * fetches the channel's current counts, computes deltas against the latest earlier row and saves
 * the result. get_channel_stats_history lists all of a channel's rows, oldest first.
 */
#include "commands/youtube/channel_stats.hpp"

#include "commands/youtube/channel_search.hpp"
#include "core/db_pool.hpp"
#include "core/utc_date.hpp"

namespace commands {

namespace {
constexpr const char* kConnectionContext = "Failed to get database connection: ";

// The pool's own text already names this context when no connection became free.
core::Error connection_error(const std::string& pool_error) {
  // A text that already begins with the context is kept as it is, and any other text gets the
  // context prefixed, so "busy" becomes "Failed to get database connection: busy".
  if (pool_error.rfind(kConnectionContext, 0) == 0) return core::Error{pool_error};
  return core::Error{kConnectionContext + pool_error};
}

core::json optional_json(const std::optional<int64_t>& v) { return v ? core::json(*v) : core::json(nullptr); }
}  // namespace

core::json ChannelStatsRow::to_json() const {
  return {{"channel_id", channel_id},
          {"date", date},
          {"total_views", total_views},
          {"subscriber_count", optional_json(subscriber_count)},
          {"video_count", optional_json(video_count)},
          {"views_delta", views_delta},
          {"subs_delta", subs_delta}};
}

core::RowRead<StatsRowForDate> query_stats_row_for_date(const core::SqliteConnection& conn,
                                                        const std::string& channel_id, const std::string& date) {
  // Columns are read in the SELECT's order, and the subscriber and video counts may be NULL.
  return core::query_row_as<StatsRowForDate, int64_t, std::optional<int64_t>, std::optional<int64_t>, int64_t,
                            int64_t>(
      conn,
      "SELECT total_views, subscriber_count, video_count, views_delta, subs_delta FROM channel_stats_history "
      "WHERE channel_id = ? AND date = ?",
      {channel_id, date}, [](int64_t views, auto subs, auto videos, int64_t vd, int64_t sd) {
        return StatsRowForDate{views, subs, videos, vd, sd};
      });
}

core::RowRead<PreviousStatsRow> query_previous_stats_row(const core::SqliteConnection& conn,
                                                         const std::string& channel_id, const std::string& date) {
  // Picks the nearest day strictly before `date`, by descending order of the date column.
  return core::query_row_as<PreviousStatsRow, int64_t, std::optional<int64_t>>(
      conn,
      "SELECT total_views, subscriber_count FROM channel_stats_history WHERE channel_id = ? AND date < ? "
      "ORDER BY date DESC LIMIT 1",
      {channel_id, date}, [](int64_t views, auto subs) { return PreviousStatsRow{views, subs}; });
}


core::Result<ChannelStatsRow> record_channel_stats_on(const std::string& channel_id, const std::string& token,
                                                      const std::string& date) {
  if (token.empty()) return core::err("Not authenticated");
  auto conn = core::get_db_connection();
  if (!conn.ok()) return connection_error(conn.error());
  const core::SqliteConnection& db = **conn;

  // A failed read counts as no row: the write below replaces whatever is there.
  auto stored = query_stats_row_for_date(db, channel_id, date);
  // A day already recorded is returned without a network call, so repeat calls on one date cost no
  // quota.
  if (stored.ok() && stored->has_value()) {
    const StatsRowForDate& r = **stored;
    return ChannelStatsRow{channel_id,         date,          r.total_views, r.subscriber_count,
                           r.video_count,      r.views_delta, r.subs_delta};
  }

  QV_TRY(details, fetch_channel_details(channel_id, token));
  // Deltas start at 0, and a channel's first recorded day keeps them at 0.
  ChannelStatsRow row{channel_id, date, details.view_count, details.subscriber_count, details.video_count, 0, 0};
  auto previous = query_previous_stats_row(db, channel_id, date);
  if (previous.ok() && previous->has_value()) {
    const PreviousStatsRow& p = **previous;
    // For example, 1000 views on the previous row and 1250 now give a views_delta of 250;
    // subs_delta stays 0 when the previous row has no subscriber count.
    row.views_delta = row.total_views - p.total_views;
    row.subs_delta = p.subscriber_count ? *row.subscriber_count - *p.subscriber_count : 0;
  }
  // Both counts come from the details fetch, so they are always present here.
  QV_TRY_VOID(db.execute(
      "INSERT OR REPLACE INTO channel_stats_history (channel_id, date, total_views, subscriber_count, video_count, "
      "views_delta, subs_delta) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {row.channel_id, row.date, row.total_views, *row.subscriber_count, *row.video_count, row.views_delta,
       row.subs_delta}).context("Failed to save stats"));
  return row;
}

core::Result<ChannelStatsRow> record_channel_stats(const std::string& channel_id, const std::string& token) {
  // The day key is today's UTC date, so all recordings within one UTC day share a row.
  return record_channel_stats_on(channel_id, token, core::utc_date_today());
}

core::Result<std::vector<ChannelStatsRow>> get_channel_stats_history(const std::string& channel_id) {
  auto conn = core::get_db_connection();
  if (!conn.ok()) return connection_error(conn.error());
  QV_TRY(stmt, (*conn)->prepare("SELECT channel_id, date, total_views, subscriber_count, video_count, views_delta, "
                                "subs_delta FROM channel_stats_history WHERE channel_id = ? ORDER BY date ASC")
                   .context("Failed to prepare query"));
  QV_TRY_VOID(stmt.bind_all({channel_id}).context("Failed to query history"));
  std::vector<ChannelStatsRow> rows;
  while (true) {
    // step reports whether a row is ready. False ends the loop, and an error stops it without
    // returning a partial list.
    QV_TRY(has_row, stmt.step().context("Failed to collect results"));
    if (!has_row) break;
    QV_TRY(r, (core::read_row<std::string, std::string, int64_t, std::optional<int64_t>, std::optional<int64_t>,
                               int64_t, int64_t>(stmt)
                   .context("Failed to collect results")));
    auto& [id, date, views, subs, videos, vd, sd] = r;
    rows.push_back({std::move(id), std::move(date), views, subs, videos, vd, sd});
  }
  // A channel with no rows gives an empty list.
  return rows;
}

}  // namespace commands
