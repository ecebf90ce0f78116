/*
 * Answers the one-row lookups declared in the header. Each pairs an SQL text with the column kinds
 * it expects and a maker that turns those columns into the caller's struct. Every lookup goes
 * through the local read helper, which calls query_one_row, so preparing, binding, stepping and
 * the column-kind checks all come from the SQLite layer. Only the first row of a result is ever
 * read. A NULL in a column read as a plain type fails as a column-type error; it never becomes
 * zero or empty.
 */
#include "core/single_row_reads.hpp"

namespace core {

namespace {
// Runs the read and builds the caller's row from the columns, keeping "no row" and errors apart.
template <class Row, class... Ts, class Make>
RowRead<Row> read(const SqliteConnection& conn, std::string_view sql, const SqlParams& params, Make make) {
  // Ts are the column kinds in select order. They must match the parameters `make` takes,
  // otherwise std::apply below does not compile.
  auto r = query_one_row<Ts...>(conn, sql, params);
  // An error is passed on as it stands, so a failed read is never mistaken for the "no row" answer
  // on the next line.
  if (!r.ok()) return std::move(r).take_error();
  if (!r->has_value()) return std::optional<Row>{};
  // **r unwraps the Result and then the optional. std::apply spreads the moved tuple into make's
  // parameters, so string columns are moved into the row.
  return std::optional<Row>{std::apply(make, std::move(**r))};
}

template <class T>
RowRead<T> read_single_column(const SqliteConnection& conn, std::string_view sql, const SqlParams& params) {
  // One-column reads use an identity maker, so the row type and the single column kind are the
  // same type.
  return read<T, T>(conn, sql, params, [](T v) { return v; });
}
}  // namespace

RowRead<std::string> query_cached_avatar_url(const SqliteConnection& conn, const std::string& channel_id) {
  return read_single_column<std::string>(conn, "SELECT avatar_url FROM channel_avatars WHERE channel_id = ?",
                                         {channel_id});
}

RowRead<StatsRowForDate> query_stats_row_for_date(const SqliteConnection& conn, const std::string& channel_id,
                                                  const std::string& date) {
  // subscriber_count and video_count may be NULL and arrive as absent. The other three columns
  // must hold integers, or the whole read fails.
  return read<StatsRowForDate, int64_t, std::optional<int64_t>, std::optional<int64_t>, int64_t, int64_t>(
      conn,
      "SELECT total_views, subscriber_count, video_count, views_delta, subs_delta FROM channel_stats_history "
      "WHERE channel_id = ? AND date = ?",
      {channel_id, date}, [](int64_t views, auto subs, auto videos, int64_t vd, int64_t sd) {
        return StatsRowForDate{views, subs, videos, vd, sd};
      });
}

RowRead<PreviousStatsRow> query_previous_stats_row(const SqliteConnection& conn, const std::string& channel_id,
                                                   const std::string& date) {
  // `date < ?` with ORDER BY date DESC LIMIT 1 picks the latest row before the given date. The row
  // for that date itself is excluded.
  return read<PreviousStatsRow, int64_t, std::optional<int64_t>>(
      conn,
      "SELECT total_views, subscriber_count FROM channel_stats_history WHERE channel_id = ? AND date < ? "
      "ORDER BY date DESC LIMIT 1",
      {channel_id, date}, [](int64_t views, auto subs) { return PreviousStatsRow{views, subs}; });
}

RowRead<ReportingState> query_reporting_state(const SqliteConnection& conn, const std::string& channel_id) {
  return read<ReportingState, std::optional<std::string>, std::optional<std::string>>(
      conn, "SELECT reporting_job_id, last_report_download FROM my_channels WHERE id = ?", {channel_id},
      [](auto job, auto last) { return ReportingState{std::move(job), std::move(last)}; });
}

// COUNT without GROUP BY always yields one row, so on success this answers a count, never "no
// row". A channel with no reach data reads as 0.
RowRead<int64_t> query_reach_video_count(const SqliteConnection& conn, const std::string& channel_id) {
  return read_single_column<int64_t>(conn, "SELECT COUNT(DISTINCT video_id) FROM shorts_reach_data WHERE channel_id = ?",
                                     {channel_id});
}

RowRead<LatestReachRow> query_latest_reach_row(const SqliteConnection& conn, const std::string& channel_id,
                                               const std::string& video_id) {
  // ORDER BY report_date DESC LIMIT 1 keeps only the newest report for that channel and video.
  return read<LatestReachRow, std::string, std::string, int64_t, int64_t, std::string>(
      conn,
      "SELECT channel_id, video_id, shorts_feed_impressions, engaged_views, report_date FROM shorts_reach_data "
      "WHERE channel_id = ? AND video_id = ? ORDER BY report_date DESC LIMIT 1",
      {channel_id, video_id}, [](std::string c, std::string v, int64_t imp, int64_t eng, std::string date) {
        return LatestReachRow{std::move(c), std::move(v), imp, eng, std::move(date)};
      });
}

RowRead<std::string> query_session_messages_json(const SqliteConnection& conn, const std::string& session_id) {
  return read_single_column<std::string>(conn, "SELECT messages_json FROM chat_sessions WHERE id = ?", {session_id});
}

RowRead<ChatSessionRow> query_chat_session_row(const SqliteConnection& conn, const std::string& session_id) {
  // The iif turns a NULL or non-text messages_json into an empty string. A session without stored
  // messages therefore still reads, instead of failing the std::string column check.
  return read<ChatSessionRow, std::string, std::string, std::string, int32_t, std::string, std::string>(
      conn, "SELECT id, name, iif(typeof(messages_json) = 'text', messages_json, ''), is_pinned, created_at, updated_at "
      "FROM chat_sessions WHERE id = ?",
      {session_id}, [](std::string id, std::string name, std::string msgs, int32_t pinned, std::string c, std::string u) {
        return ChatSessionRow{std::move(id), std::move(name), std::move(msgs), pinned, std::move(c), std::move(u)};
      });
}

RowRead<int32_t> query_session_is_pinned(const SqliteConnection& conn, const std::string& session_id) {
  // is_pinned must be an integer within int32_t's range. A NULL or text value fails; it does not
  // read as unpinned.
  return read_single_column<int32_t>(conn, "SELECT is_pinned FROM chat_sessions WHERE id = ?", {session_id});
}

}  // namespace core
