// The single-row reads on a real database file: a row, "no row", and the column and parameter errors.
#include <gtest/gtest.h>

#include "core/single_row_reads.hpp"
#include "support/child_process.hpp"
#include "db/migration_runner.hpp"

using namespace core;

namespace {
// Each test gets a new fixture object, so SetUp builds a fresh database file in a new TempDir. It
// applies the real migrations, then adds the columns and table that other code creates at run
// time, then inserts rows picked for each read under test.
class SingleRowReads : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string file = dir_.path() + "/reads.db";
    {
      // This connection may create the file and lives only inside the braces. The connection kept
      // for the tests is opened afterwards without SQLITE_OPEN_CREATE, so it fails if migration
      // left no file behind.
      auto migrated = SqliteConnection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      // A fatal assertion in SetUp leaves SetUp only, and gtest then skips the test body. A failed
      // migration is therefore reported here, not as puzzling read errors later.
      ASSERT_TRUE(migrated.ok());
      ASSERT_TRUE(db::apply_migrations(*migrated, db::quorvantis_migrations()).ok());
    }
    auto c = SqliteConnection::open(file, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(c.ok());
    conn_.emplace(std::move(c).value());
    // What the reporting commands add at run time.
    ASSERT_TRUE(conn_->execute_batch(R"sql(
      ALTER TABLE my_channels ADD COLUMN reporting_job_id TEXT;
      ALTER TABLE my_channels ADD COLUMN last_report_download TEXT;
      CREATE TABLE IF NOT EXISTS shorts_reach_data (
        channel_id TEXT NOT NULL, video_id TEXT NOT NULL, shorts_feed_impressions INTEGER NOT NULL,
        engaged_views INTEGER NOT NULL, report_date TEXT NOT NULL, created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
        PRIMARY KEY (channel_id, video_id, report_date));
    )sql").ok());
    // Some rows exist to break a read. 'UCbad' holds the text 'lots' in total_views, 'UCnull' has
    // a NULL views_delta, and 's-big' has is_pinned 3000000000, above the 32-bit maximum
    // 2147483647. UCa on 2025-03-01 has a NULL subscriber_count.
    ASSERT_TRUE(conn_->execute_batch(R"sql(
      INSERT INTO channel_avatars (channel_id, avatar_url) VALUES ('UCa', 'data:image/png;base64,AA==');
      INSERT INTO channel_stats_history (channel_id, date, total_views, subscriber_count, video_count, views_delta, subs_delta)
        VALUES ('UCa', '2025-03-01', 100, NULL, 7, 0, 0),
               ('UCa', '2025-03-04', 160, 12, 8, 60, 0),
               ('UCbad', '2025-03-04', 'lots', 1, 1, 0, 0),
               ('UCnull', '2025-03-04', 5, 1, 1, NULL, 0);
      INSERT INTO my_channels (id, name, reporting_job_id) VALUES ('UCme', 'Me', 'job-1');
      INSERT INTO shorts_reach_data (channel_id, video_id, shorts_feed_impressions, engaged_views, report_date)
        VALUES ('UCme', 'v1', 10, 2, '2025-03-01'), ('UCme', 'v1', 30, 6, '2025-03-02'), ('UCme', 'v2', 1, 1, '2025-03-01');
      INSERT INTO chat_sessions (id, name, messages_json, is_pinned, created_at, updated_at)
        VALUES ('s1', 'First', '[]', 1, '2025-01-01 00:00:00', '2025-01-02 00:00:00'),
               ('s-big', 'Big', '[]', 3000000000, '2025-01-01 00:00:00', '2025-01-01 00:00:00');
    )sql").ok());
  }
  testsupport::TempDir dir_;
  std::optional<SqliteConnection> conn_;
};
}  // namespace

TEST_F(SingleRowReads, RowsAndNoRow) {
  const SqliteConnection& c = *conn_;
  EXPECT_EQ(query_cached_avatar_url(c, "UCa")->value(), "data:image/png;base64,AA==");
  EXPECT_FALSE(query_cached_avatar_url(c, "UCnone")->has_value());

  // Dates must match exactly: UCa has rows for 2025-03-01 and 2025-03-04 only, so 2025-03-02 reads
  // as no row, not as the nearest one.
  auto today = query_stats_row_for_date(c, "UCa", "2025-03-04");
  ASSERT_TRUE(today.ok() && today->has_value());
  EXPECT_EQ((*today)->total_views, 160);
  EXPECT_EQ((*today)->subscriber_count, 12);
  EXPECT_EQ((*today)->views_delta, 60);
  EXPECT_FALSE(query_stats_row_for_date(c, "UCa", "2025-03-02")->has_value());

  // The only earlier UCa row is 2025-03-01, and its NULL subscriber_count comes back as an empty
  // optional. Asking before 2025-03-01 finds nothing.
  auto prev = query_previous_stats_row(c, "UCa", "2025-03-04");
  ASSERT_TRUE(prev.ok() && prev->has_value());
  EXPECT_EQ((*prev)->total_views, 100);
  EXPECT_FALSE((*prev)->subscriber_count.has_value());
  EXPECT_FALSE(query_previous_stats_row(c, "UCa", "2025-03-01")->has_value());

  auto state = query_reporting_state(c, "UCme");
  ASSERT_TRUE(state.ok() && state->has_value());
  EXPECT_EQ((*state)->reporting_job_id, "job-1");
  EXPECT_FALSE((*state)->last_report_download.has_value());

  // UCme's three reach rows cover only v1 and v2, so the count is 2; each video counts once,
  // however many report dates it has.
  EXPECT_EQ(query_reach_video_count(c, "UCme")->value(), 2);
  EXPECT_EQ(query_reach_video_count(c, "UCnobody")->value(), 0);  // COUNT always answers a row
  // Of v1's rows (2025-03-01 with 10 impressions, 2025-03-02 with 30), the later date wins.
  auto reach = query_latest_reach_row(c, "UCme", "v1");
  ASSERT_TRUE(reach.ok() && reach->has_value());
  EXPECT_EQ((*reach)->report_date, "2025-03-02");
  EXPECT_EQ((*reach)->shorts_feed_impressions, 30);

  EXPECT_EQ(query_session_messages_json(c, "s1")->value(), "[]");
  auto session = query_chat_session_row(c, "s1");
  ASSERT_TRUE(session.ok() && session->has_value());
  EXPECT_EQ((*session)->name, "First");
  EXPECT_EQ((*session)->updated_at, "2025-01-02 00:00:00");
  EXPECT_EQ(query_session_is_pinned(c, "s1")->value(), 1);
  EXPECT_FALSE(query_session_is_pinned(c, "s-none")->has_value());
}

TEST_F(SingleRowReads, ColumnKindAndParameterErrors) {
  const SqliteConnection& c = *conn_;
  // A read that wrongly succeeds becomes the text "<ok>", so it fails as a string mismatch instead
  // of calling error() on a success.
  auto error_of = [](const auto& r) { return r.ok() ? std::string("<ok>") : r.error(); };
  // Column errors give the index in the query's result, counted from 0, plus the column name.
  // SQLite's own message, such as the missing table, passes through unchanged.
  std::pair<std::string, std::string> cases[] = {
      {error_of(query_stats_row_for_date(c, "UCbad", "2025-03-04")),
       "Invalid column type Text at index: 0, name: total_views"},
      {error_of(query_stats_row_for_date(c, "UCnull", "2025-03-04")),
       "Invalid column type Null at index: 3, name: views_delta"},
      {error_of(query_session_is_pinned(c, "s-big")), "Integer 3000000000 out of range at index 0"},
      {error_of(query_one_row<int64_t>(c, "SELECT ? + ?", {int64_t{1}})),
       "Wrong number of parameters passed to query. Got 1, needed 2"},
      {error_of(query_one_row<int64_t>(c, "SELECT * FROM missing_table", {})), "no such table: missing_table"},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}
