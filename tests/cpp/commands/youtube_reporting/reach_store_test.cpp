// Reach collection over the real database file: setup, download, status and reach, with the
// tokens protected at rest and the Google fake standing in for Google.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/json.hpp"
#include "core/json_answer.hpp"
#include "commands/youtube_reporting/reach_store.hpp"
#include "core/db_pool.hpp"
#include "core/secret_key_store.hpp"
#include "core/sqlite.hpp"
#include "cpp/commands/google_fake_env.hpp"
#include "db/migration_runner.hpp"
#include "db/migrations.hpp"
#include "support/child_process.hpp"

using namespace commands::youtube_reporting;
using testsupport::GoogleFakeEnv;
using testsupport::reply;

namespace {
// The channel that is given a job and reports in the tests below.
const std::string kMain = "UCownMain000000000000001";
// Two rows for one date: v1 with 100 impressions and 25 engaged views, v2 with 40 and 0. The
// stored channel comes from the caller, not from the channel_id cell "c".
const std::string kCsv =
    "date,channel_id,video_id,shorts_feed_impressions,engaged_views\n20240302,c,v1,100,25\n20240302,c,v2,40,0\n";

// Dumps the results as one JSON array so a whole run can be compared as a single string.
std::string results_json(const std::vector<ReportingSetupResult>& results) {
  return core::to_json_array(results).dump();
}
}  // namespace

class ReachStore : public ::testing::Test {
 protected:
  // Opens the database at the path the code under test uses, creating it if needed. The env member
  // below places that path inside the temp dir. The migrations run here, but the reporting columns
  // and table are added by setup at run time.
  void SetUp() override {
    db_path = core::db_file_path().value();
    std::filesystem::create_directories(db_path.parent_path());
    db_ = std::make_unique<core::SqliteConnection>(
        core::SqliteConnection::open(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).value());
    ASSERT_TRUE(db::apply_migrations(*db_, db::quorvantis_migrations()).ok());
  }

  // A connected channel as the data layer stores it: tokens protected.
  void connect(const std::string& id, const std::string& name, const std::optional<std::string>& refresh_token,
               bool protect = true) {
    // A missing refresh token is stored as SQL NULL, like a channel added without OAuth.
    // protect=false stores the token in the clear, to show that such rows still work.
    core::SqlValue rt = nullptr;
    if (refresh_token) rt = protect ? core::secret::protect_secret(*refresh_token).value() : *refresh_token;
    ASSERT_TRUE(db_->execute("INSERT INTO my_channels (id, name, refresh_token) VALUES (?, ?, ?)", {id, name, rt}).ok());
  }
  // Appends a report to the fake while holding its state mutex. The two empty fields are the start
  // and end times; they are followed by the create time, the media path and the CSV that the
  // download returns.
  void add_report(const std::string& job, const std::string& id, const std::string& created, const std::string& csv) {
    std::lock_guard lock(google.state().mu);
    google.state().reports.push_back({id, job, "", "", created, "/v1/media/" + id, csv});
  }
  // A NULL job column reads as the empty string. The channel row must exist, since the row is
  // dereferenced without a check.
  std::string job_of(const std::string& channel) {
    auto row = core::query_one_row<std::optional<std::string>>(
        *db_, "SELECT reporting_job_id FROM my_channels WHERE id = ?", {channel});
    return std::get<0>(**row).value_or("");
  }
  // Runs a query without parameters and returns the integer in the first column of its row.
  int64_t count(const std::string& sql) { return std::get<0>(**core::query_one_row<int64_t>(*db_, sql, {})); }

  // Declaration order matters here: env uses dir's path, and id and secret are read from google,
  // so each of these must come after what it uses.
  testsupport::TempDir dir;
  // Points the data, state and home directories into the temp dir so the database and the key file
  // stay there, and selects the file secret backend.
  testsupport::ScopedEnvVars env{{{"XDG_DATA_HOME", dir.path() + "/data"},
                                  {"XDG_STATE_HOME", dir.path() + "/state"},
                                  {"HOME", dir.path()},
                                  {"QUORVANTIS_SECRET_BACKEND", "file"}}};
  GoogleFakeEnv google;
  std::filesystem::path db_path;
  std::unique_ptr<core::SqliteConnection> db_;
  const std::string id = google.client_id(), secret = google.client_secret();
};

// Credentials are checked before anything else. A missing client id or an empty secret is refused,
// and the database file removed just above is not created again.
TEST_F(ReachStore, CredentialsComeFirstAndEmptyTablesGiveEmptyAnswers) {
  std::filesystem::remove(db_path);
  for (auto [cid, csecret] : {std::pair<std::optional<std::string>, std::optional<std::string>>{std::nullopt, "s"},
                              {"id", ""}}) {
    EXPECT_EQ(youtube_reporting_setup_all_channels(cid, csecret).error(),
              "Google OAuth credentials not configured. Please add your Client ID and Client Secret in Settings > API "
              "Keys.");
    EXPECT_FALSE(youtube_reporting_download_all_reports(cid, csecret).ok());
  }
  EXPECT_FALSE(std::filesystem::exists(db_path));  // refused before the database was opened

  // SetUp recreates the migrated file, but without the columns that setup adds, so status and
  // download fail when preparing their statements.
  SetUp();
  EXPECT_EQ(youtube_reporting_get_channel_status(kMain).error().rfind("Failed to prepare statement: ", 0), 0u);
  EXPECT_EQ(youtube_reporting_download_all_reports(id, secret).error().rfind("Failed to prepare statement: ", 0), 0u);
  // A channel without a refresh token is not counted as connected, so setup finds none and returns
  // an empty list.
  connect("UCnoauth", "Added by address", std::nullopt);
  testing::internal::CaptureStderr();
  auto none = youtube_reporting_setup_all_channels(id, secret);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_NE(log.find("[YouTube Reporting] Found 0 connected channels\n\n"
                     "[YouTube Reporting] ========================================\n"
                     "[YouTube Reporting] SETUP COMPLETE\n"
                     "[YouTube Reporting] ========================================\n\n"),
            std::string::npos)
      << log;
  // Once setup has run, even with no channels, download and status work. An unknown channel is
  // reported as not found, a known channel without a job gives nulls and zero, and a missing reach
  // row is an empty value rather than an error.
  EXPECT_TRUE(youtube_reporting_download_all_reports(id, secret)->empty());
  EXPECT_EQ(youtube_reporting_get_channel_status("UCunknown").error().rfind("Channel not found: ", 0), 0u);
  EXPECT_EQ(youtube_reporting_get_channel_status("UCnoauth")->to_json().dump(),
            R"({"channel_id":"UCnoauth","has_job":false,"job_id":null,"last_download":null,"videos_with_data":0})");
  EXPECT_FALSE(youtube_reporting_get_video_reach("UCnoauth", "v1").value());
}

TEST_F(ReachStore, SetsUpJobsOnceAndMapsFailures) {
  // Four channels: one with a protected token, one with its token in the clear, one whose refresh
  // token the fake refuses, and one whose job creation will be refused for scope.
  connect(kMain, "Own Main", google.refresh_token());
  connect("UCplain", "Old Plain Row", google.refresh_token(), /*protect=*/false);
  connect("UCrevoked", "Revoked", "1//revoked");
  connect("UCnoscope", "No Scope", google.refresh_token());
  // The fake gives both channels of one account the same job: the second would be a 409 reuse. Make
  // the fourth channel's creation a scope refusal instead.
  google.script(reply("POST", "/v1/jobs", 200, R"({"id":"job-main","reportTypeId":"channel_reach_combined_a1","name":"x"})"));
  google.script(reply("POST", "/v1/jobs", 200, R"({"id":"job-plain","reportTypeId":"channel_reach_combined_a1","name":"x"})"));
  google.script(reply("POST", "/v1/jobs", 403,
                          R"({"error":{"code":403,"message":"Request had insufficient authentication scopes."}})"));
  // Results follow the insertion order. A refused refresh quotes Google's JSON, and a 403 about
  // scopes becomes the re-authenticate message.
  auto first = youtube_reporting_setup_all_channels(id, secret);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(results_json(*first),
            R"([{"channel_id":"UCownMain000000000000001","channel_name":"Own Main","job_id":"job-main","status":"created","error":null},)"
            R"({"channel_id":"UCplain","channel_name":"Old Plain Row","job_id":"job-plain","status":"created","error":null},)"
            R"({"channel_id":"UCrevoked","channel_name":"Revoked","job_id":null,"status":"error",)"
            R"("error":"Token refresh failed: {\"error\":\"invalid_grant\",\"error_description\":\"Token has been expired or revoked.\"}"},)"
            R"({"channel_id":"UCnoscope","channel_name":"No Scope","job_id":null,"status":"error",)"
            R"("error":"Missing youtubereporting scope. Please re-authenticate this channel."}])");
  EXPECT_EQ(job_of(kMain), "job-main");

  // Second run: stored jobs are "existing" without a request; the others are tried again.
  size_t creations = google.requests("/v1/jobs").size();
  auto second = youtube_reporting_setup_all_channels(id, secret);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((*second)[0].status, "existing");
  EXPECT_EQ((*second)[1].status, "existing");
  EXPECT_EQ((*second)[3].status, "created");
  EXPECT_EQ(google.requests("/v1/jobs").size(), creations + 1);
  // The refresh tokens reached Google plain, though the file holds them protected.
  for (const auto& r : google.requests("/token")) EXPECT_EQ(r.query.at("refresh_token").rfind("qvsec:", 0), std::string::npos);
}

TEST_F(ReachStore, DownloadsTheLatestReportAndStoresItOnce) {
  std::string rt = google.refresh_token();
  connect(kMain, "Own Main", rt);
  ASSERT_TRUE(youtube_reporting_setup_all_channels(id, secret).ok());
  std::string job = job_of(kMain);
  // Four reports for the job: an older one, one without a create time, the newest, and the oldest.
  // Only the newest, holding kCsv, is downloaded.
  add_report(job, "old", "2024-03-01T00:00:00Z", "video_id,shorts_feed_impressions\nold,1\n");
  add_report(job, "nodate", "", "video_id,shorts_feed_impressions\nnodate,1\n");
  add_report(job, "new", "2024-03-02T00:00:00Z", kCsv);
  add_report(job, "older", "2024-02-28T00:00:00Z", "video_id,shorts_feed_impressions\nolder,1\n");

  // Both runs return the two records, yet the table ends with two rows, not four: each channel,
  // video and report date is stored once.
  for (int run = 0; run < 2; ++run) {
    auto got = youtube_reporting_download_all_reports(id, secret);
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(got->at(0).first, kMain);
    EXPECT_EQ(got->at(0).second.size(), 2u);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM shorts_reach_data"), 2);
  // The status then shows the stored job, a download time, and two distinct videos.
  auto status = youtube_reporting_get_channel_status(kMain);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->has_job);
  EXPECT_EQ(status->job_id, job);
  EXPECT_TRUE(status->last_download);
  EXPECT_EQ(status->videos_with_data, 2);
  auto reach = youtube_reporting_get_video_reach(kMain, "v1");
  ASSERT_TRUE(reach.ok() && *reach);
  EXPECT_EQ((*reach)->to_json().dump(),
            R"({"channel_id":"UCownMain000000000000001","video_id":"v1","shorts_feed_impressions":100,)"
            R"("engaged_views":25,"report_date":"20240302"})");

  // The raw file never holds the refresh token in the clear.
  db_.reset();
  std::ifstream raw(db_path, std::ios::binary);
  std::stringstream bytes;
  bytes << raw.rdbuf();
  EXPECT_EQ(bytes.str().find(rt), std::string::npos);
  EXPECT_NE(bytes.str().find("qvsec:v1:"), std::string::npos);
}

TEST_F(ReachStore, AFailingStoreKeepsNothingOfThatChannel) {
  connect(kMain, "Own Main", google.refresh_token());
  ASSERT_TRUE(youtube_reporting_setup_all_channels(id, secret).ok());
  add_report(job_of(kMain), "r", "2024-03-02T00:00:00Z", kCsv);
  // The trigger refuses only v2's row. The run still succeeds, but the channel is left out of the
  // result, no reach row remains and last_report_download stays unset, so nothing of that
  // channel's store is kept.
  ASSERT_TRUE(db_->execute("CREATE TRIGGER refuse_v2 BEFORE INSERT ON shorts_reach_data WHEN NEW.video_id = 'v2' "
                           "BEGIN SELECT RAISE(ABORT, 'disk says no'); END")
                  .ok());
  testing::internal::CaptureStderr();
  auto got = youtube_reporting_download_all_reports(id, secret);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_TRUE(got->empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM shorts_reach_data"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM my_channels WHERE last_report_download IS NOT NULL"), 0);
  // The failure is logged with the channel's name and the message raised by the trigger.
  EXPECT_NE(log.find("[YouTube Reporting] Failed to store records for Own Main: disk says no"), std::string::npos) << log;
}

TEST_F(ReachStore, SingleRowReads) {
  // What the setup adds at run time.
  ASSERT_TRUE(db_->execute_batch(R"sql(
    ALTER TABLE my_channels ADD COLUMN reporting_job_id TEXT;
    ALTER TABLE my_channels ADD COLUMN last_report_download TEXT;
    CREATE TABLE IF NOT EXISTS shorts_reach_data (
      channel_id TEXT NOT NULL, video_id TEXT NOT NULL, shorts_feed_impressions INTEGER NOT NULL,
      engaged_views INTEGER NOT NULL, report_date TEXT NOT NULL, created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
      PRIMARY KEY (channel_id, video_id, report_date));
    INSERT INTO my_channels (id, name, reporting_job_id) VALUES ('UCme', 'Me', 'job-1');
    INSERT INTO shorts_reach_data (channel_id, video_id, shorts_feed_impressions, engaged_views, report_date)
      VALUES ('UCme', 'v1', 10, 2, '2025-03-01'), ('UCme', 'v1', 30, 6, '2025-03-02'), ('UCme', 'v2', 1, 1, '2025-03-01');
  )sql").ok());
  const core::SqliteConnection& c = *db_;
  // The channel has a job but no download time. An unknown channel gives an empty optional, not an
  // error.
  auto state = query_reporting_state(c, "UCme");
  ASSERT_TRUE(state.ok() && state->has_value());
  EXPECT_EQ((*state)->reporting_job_id, "job-1");
  EXPECT_FALSE((*state)->last_report_download.has_value());
  EXPECT_FALSE(query_reporting_state(c, "UCnobody")->has_value());

  // v1 appears under two dates and v2 once, so the count is of distinct videos: 2.
  EXPECT_EQ(query_reach_video_count(c, "UCme")->value(), 2);
  EXPECT_EQ(query_reach_video_count(c, "UCnobody")->value(), 0);  // COUNT always answers a row
  // Of v1's two rows, the one with the later report date, 2025-03-02, is chosen, giving 30
  // impressions.
  auto reach = query_latest_reach_row(c, "UCme", "v1");
  ASSERT_TRUE(reach.ok() && reach->has_value());
  EXPECT_EQ((*reach)->report_date, "2025-03-02");
  EXPECT_EQ((*reach)->shorts_feed_impressions, 30);
  EXPECT_FALSE(query_latest_reach_row(c, "UCme", "v9")->has_value());
}
