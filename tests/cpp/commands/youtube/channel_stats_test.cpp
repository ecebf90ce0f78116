// Statistics snapshots on a real database file: the first snapshot, the same day again, deltas
// against the latest earlier day, hidden counts, and the history; and the texts without a pool.
#include <gtest/gtest.h>

#include "commands/youtube/channel_stats.hpp"
#include "core/utc_date.hpp"
#include "cpp/commands/research_fakes.hpp"

using core::json;
using commands::record_channel_stats_on;

namespace {
// Adds a helper that writes history rows straight into the table, bypassing the command.
class ChannelStats : public testsupport::ResearchFakes {
 protected:
  // Inserts one row with video_count 1 and no deltas; SqlValue lets views or subscribers be NULL.
  // A failed ASSERT here ends only this helper, not the calling test.
  void add_row(const std::string& channel, const std::string& date, core::SqlValue views, core::SqlValue subs) {
    auto conn = core::get_db_connection();
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE((*conn)->execute("INSERT INTO channel_stats_history (channel_id, date, total_views, subscriber_count, "
                                 "video_count) VALUES (?, ?, ?, ?, 1)",
                                 {channel, date, views, subs})
                    .ok());
  }
};
}  // namespace

// Each snapshot is recorded for 2025-03-07 and compared with the channel's latest earlier row, not
// the day before: in the gap case the 03-04 row gives 120000 - 100000 = 20000 views and 9000 -
// 8990 = 10 subscribers while the 03-01 row is ignored. An unknown earlier subscriber count gives
// a subscriber delta of 0, and hidden subscribers are stored as 0, so 0 - 5 = -5.
TEST_F(ChannelStats, SnapshotsAndDeltas) {
  init_pool_with_tables();
  // The fake backend's channels: UCcatsAlpha 120000 views / 9000 subscribers; UCdogsDelta hides subscribers.
  struct Case {
    std::string name, channel;
    std::vector<std::tuple<std::string, core::SqlValue, core::SqlValue>> earlier;  // date, views, subscribers
    int64_t views_delta, subs_delta;
    // Subscriber count in the answer; 0 for the channel that hides it.
    json subscriber_count;
  } cases[] = {
      {"first snapshot", "UCcatsAlpha", {}, 0, 0, 9000},
      {"gap of three days", "UCcatsAlpha", {{"2025-03-01", int64_t{1}, int64_t{1}}, {"2025-03-04", int64_t{100000}, int64_t{8990}}},
       20000, 10, 9000},
      {"earlier subscribers unknown", "UCcatsAlpha", {{"2025-03-04", int64_t{100000}, nullptr}}, 20000, 0, 9000},
      {"views fell", "UCcatsAlpha", {{"2025-03-06", int64_t{130000}, int64_t{9100}}}, -10000, -100, 9000},
      {"hidden subscribers stored as 0", "UCdogsDelta", {{"2025-03-06", int64_t{700}, int64_t{5}}}, 77, -5, 0},
  };
  for (const auto& c : cases) {
    {
      auto conn = core::get_db_connection();
      ASSERT_TRUE((*conn)->execute("DELETE FROM channel_stats_history").ok());
    }
    for (const auto& [date, views, subs] : c.earlier) add_row(c.channel, date, views, subs);
    core::reset_quota_counter();
    // The _on form takes the date explicitly, so the deltas do not depend on today's date.
    auto r = record_channel_stats_on(c.channel, "tok", "2025-03-07");
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->to_json()["views_delta"], c.views_delta) << c.name;
    EXPECT_EQ(r->to_json()["subs_delta"], c.subs_delta) << c.name;
    EXPECT_EQ(r->to_json()["subscriber_count"], c.subscriber_count) << c.name;
    // Each snapshot costs one channel lookup.
    EXPECT_EQ(core::quota_usage(), 1u) << c.name;
  }
  // The stored row matches the answer.
  auto history = call("get_channel_stats_history", {{"channelId", "UCdogsDelta"}});
  ASSERT_TRUE(history.ok()) << history.error();
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ(history->at(1), json({{"channel_id", "UCdogsDelta"}, {"date", "2025-03-07"}, {"total_views", 777},
                                  {"subscriber_count", 0}, {"video_count", 3}, {"views_delta", 77},
                                  {"subs_delta", -5}}));
}

// A second call on the same day answers the stored row and sends nothing, though the token check
// still runs first.
TEST_F(ChannelStats, SameDayAnswersTheStoredRowWithoutLookup) {
  init_pool_with_tables();
  auto first = call("record_channel_stats", {{"channelId", "UCcatsAlpha"}, {"authToken", "tok"}});
  ASSERT_TRUE(first.ok()) << first.error();
  // Without an explicit date the command records under today's UTC date.
  EXPECT_EQ((*first)["date"], core::utc_date_today());
  backend_->reset();
  core::reset_quota_counter();
  auto again = call("record_channel_stats", {{"channelId", "UCcatsAlpha"}, {"authToken", "tok"}});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);
  EXPECT_TRUE(backend_->requests().empty());
  EXPECT_EQ(core::quota_usage(), 0u);
  // An empty token fails even though today's row exists.
  EXPECT_EQ(error_of(call("record_channel_stats", {{"channelId", "UCcatsAlpha"}, {"authToken", ""}})), "Not authenticated");
  // A failed lookup leaves the table as it was.
  EXPECT_EQ(error_of(call("record_channel_stats", {{"channelId", "UCnobody"}, {"authToken", "tok"}})), "Channel not found");
  // No row was written for the channel the lookup could not find.
  auto history = call("get_channel_stats_history", {{"channelId", "UCnobody"}});
  ASSERT_TRUE(history.ok());
  EXPECT_EQ(*history, json::array());
}

// Rows come back oldest first whatever the insert order, limited to the asked channel, with a NULL
// subscriber count as null.
TEST_F(ChannelStats, HistoryIsOldestFirstWithNulls) {
  init_pool_with_tables();
  add_row("UCx", "2025-03-02", int64_t{20}, nullptr);
  add_row("UCx", "2025-03-01", int64_t{10}, int64_t{1});
  add_row("UCy", "2025-03-01", int64_t{99}, int64_t{9});
  auto history = call("get_channel_stats_history", {{"channelId", "UCx"}});
  ASSERT_TRUE(history.ok()) << history.error();
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0]["date"], "2025-03-01");
  EXPECT_EQ((*history)[1]["subscriber_count"], nullptr);
  // add_row sets no deltas, so the column's default shows through.
  EXPECT_EQ((*history)[1]["views_delta"], 0);  // the column default
}

// Without init_pool both commands fail with the pool error under the same prefix, and recording
// fails before any backend request.
TEST_F(ChannelStats, WithoutPoolTheTextsNameIt) {
  const std::string expected = "Failed to get database connection: Database pool not initialized. Call init_pool() first.";
  EXPECT_EQ(error_of(call("record_channel_stats", {{"channelId", "UCcatsAlpha"}, {"authToken", "tok"}})), expected);
  EXPECT_EQ(error_of(call("get_channel_stats_history", {{"channelId", "UCcatsAlpha"}})), expected);
  EXPECT_TRUE(backend_->requests().empty());
}

// The row readers match the date exactly or take the latest strictly earlier date, and they fail,
// naming the column, on text or NULL where an integer is read.
TEST_F(ChannelStats, SingleRowReads) {
  init_pool_with_tables();
  auto conn = core::get_db_connection();
  ASSERT_TRUE(conn.ok());
  const core::SqliteConnection& c = **conn;
  ASSERT_TRUE(c.execute_batch(R"sql(
    INSERT INTO channel_stats_history (channel_id, date, total_views, subscriber_count, video_count, views_delta, subs_delta)
      VALUES ('UCa', '2025-03-01', 100, NULL, 7, 0, 0),
             ('UCa', '2025-03-04', 160, 12, 8, 60, 0),
             ('UCbad', '2025-03-04', 'lots', 1, 1, 0, 0),
             ('UCnull', '2025-03-04', 5, 1, 1, NULL, 0);
  )sql").ok());
  auto today = commands::query_stats_row_for_date(c, "UCa", "2025-03-04");
  ASSERT_TRUE(today.ok() && today->has_value());
  EXPECT_EQ((*today)->total_views, 160);
  EXPECT_EQ((*today)->subscriber_count, 12);
  EXPECT_EQ((*today)->views_delta, 60);
  // No row has 2025-03-02, and the reader does not fall back to a nearby date.
  EXPECT_FALSE(commands::query_stats_row_for_date(c, "UCa", "2025-03-02")->has_value());

  auto prev = commands::query_previous_stats_row(c, "UCa", "2025-03-04");
  ASSERT_TRUE(prev.ok() && prev->has_value());
  EXPECT_EQ((*prev)->total_views, 100);
  // A NULL subscriber_count reads as an empty optional, whereas a NULL views_delta below is an
  // error.
  EXPECT_FALSE((*prev)->subscriber_count.has_value());
  // Nothing is earlier than the channel's first date.
  EXPECT_FALSE(commands::query_previous_stats_row(c, "UCa", "2025-03-01")->has_value());

  // The index counts the read columns with total_views at 0, so views_delta sits at 3.
  EXPECT_EQ(commands::query_stats_row_for_date(c, "UCbad", "2025-03-04").error(),
            "Invalid column type Text at index: 0, name: total_views");
  EXPECT_EQ(commands::query_stats_row_for_date(c, "UCnull", "2025-03-04").error(),
            "Invalid column type Null at index: 3, name: views_delta");
}
