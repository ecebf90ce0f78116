// The Reporting API client against the Google fake, and the reach CSV rules.
#include <gtest/gtest.h>

#include "commands/youtube_reporting/reach_csv.hpp"
#include "commands/youtube_reporting/reporting_client.hpp"
#include "cpp/commands/google_fake_env.hpp"

using namespace commands::youtube_reporting;
using testsupport::GoogleFakeEnv;
using testsupport::reply;

namespace {
// Builds a fresh client for each call.
ReportingHttp http() { return ReportingHttp::create().value(); }

// Flattens records into "video|impressions|engaged|date;" so each case compares as one string. The
// channel id is checked separately.
std::string rows_of(const std::vector<VideoReachRecord>& records) {
  std::string out;
  for (const auto& r : records)
    out += r.video_id + "|" + std::to_string(r.shorts_feed_impressions) + "|" + std::to_string(r.engaged_views) + "|" +
           r.report_date + ";";
  return out;
}
}  // namespace

TEST(ReachCsv, ReadsTheReportRows) {
  // Header names are trimmed and matched without regard to case, engaged_view also counts, and the
  // last duplicate header wins. A missing video_id or date column falls back to the first column,
  // and a missing engaged column copies impressions. Impressions must be a positive whole number:
  // +2 passes, while 12.5, empty, -3 and 0 drop the row. A bad or overflowing engaged value
  // becomes 0. Quotes are not parsed: "c,4,\"1,2\",d" splits into c, 4, "1, 2" and d, so engaged
  // reads "1 as 0 and the date reads 2".
  struct Case {
    const char* what;
    std::string csv;
    std::string rows;  // video|impressions|engaged|date; ...
  } cases[] = {
      {"header only", "date,video_id,shorts_feed_impressions,engaged_views\n", ""},
      {"CRLF like LF", "date,video_id,shorts_feed_impressions,engaged_views\r\n20240301,v1,10,4\r\n", "v1|10|4|20240301;"},
      {"no final line feed", "date,video_id,shorts_feed_impressions,engaged_views\n20240301,v1,10,4",
       "v1|10|4|20240301;"},
      {"engaged_view with blanks, case", "video_id, Engaged_View ,shorts_feed_impressions,date\n v1 , 3 , 9 , d \n",
       "v1|9|3|d;"},
      {"no engaged column copies impressions", "date,video_id,shorts_feed_impressions\nd,v1,7\n", "v1|7|7|d;"},
      {"no video_id or date column: first column", "channel,shorts_feed_impressions\nUCx,5\n", "UCx|5|5|UCx;"},
      {"dropped impressions", "video_id,shorts_feed_impressions,date\na,12.5,d\nb,,d\nc,-3,d\ne,0,d\nf,+2,d\n", "f|2|2|d;"},
      {"bad engaged kept as 0", "video_id,shorts_feed_impressions,engaged_views,date\nv,5,abc,d\n", "v|5|0|d;"},
      {"empty video id dropped", "video_id,shorts_feed_impressions,date\n ,5,d\n", ""},
      {"short row skipped", "video_id,shorts_feed_impressions,date\nv,5\nw,6,d\n", "w|6|6|d;"},
      {"quoted comma shifts the cells after it",
       "video_id,shorts_feed_impressions,engaged_views,date\n\"a,b\",5,2,d\nc,4,\"1,2\",d\n", "c|4|0|2\";"},
      {"last duplicate header wins", "video_id,video_id,shorts_feed_impressions\nx,y,3\n", "y|3|3|x;"},
      {"overflow gives 0", "video_id,shorts_feed_impressions,engaged_views\nv,5,99999999999999999999\n", "v|5|0|v;"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_reach_csv(c.csv, "UCchan");
    // Every case has an impressions column, so every row goes through the row rules.
    ASSERT_TRUE(parsed.columns.impressions) << c.what;
    EXPECT_EQ(rows_of(parsed.records), c.rows) << c.what;
    for (const auto& r : parsed.records) EXPECT_EQ(r.channel_id, "UCchan");
  }
  // Empty text is flagged separately from a missing column.
  EXPECT_TRUE(parse_reach_csv("", "UC").empty_text);
  // Without an impressions column, the header cells are kept untrimmed and in their original case
  // for the error that lists them.
  auto missing = parse_reach_csv(" Video_ID ,views\nv,1\n", "UC");
  EXPECT_FALSE(missing.columns.impressions);
  EXPECT_EQ(quoted_list(missing.header_pieces), R"([" Video_ID ", "views"])");
}

TEST(ReportingClient, CreatesOrFindsTheReachJob) {
  GoogleFakeEnv google;
  std::string token = google.access_token();
  testing::internal::CaptureStderr();
  // The job is created with the reach report type and a name built from the channel name. The log
  // carries the status line but neither the reply body nor the token.
  auto created = create_reach_report_job(http(), token, "Own Main");
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_NE(log.find("[YouTube Reporting] Create job response: 200 OK - "), std::string::npos) << log;
  EXPECT_EQ(log.find("reportTypeId"), std::string::npos) << log;  // the reply body stays out of the log
  EXPECT_EQ(log.find(token), std::string::npos);
  EXPECT_EQ(google.requests("/v1/jobs").at(0).body,
            R"({"reportTypeId":"channel_reach_combined_a1","name":"Quorvantis Reach Report - Own Main"})");
  EXPECT_EQ(google.requests("/v1/jobs").at(0).headers.at("authorization"), "Bearer " + token);

  // A job of another type listed first, and ours under another name: the fake answers 409, the list finds it.
  google.state().jobs.insert(google.state().jobs.begin(), {"other", "channel_basic_a2", "x", "", "owner@example.com"});
  // The name differs from the stored job's name, so the match is by report type and the same id
  // comes back.
  auto again = create_reach_report_job(http(), token, "Renamed");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->id, created->id);

  // A 201 counts as success. A success reply without reportTypeId is a parse error. A 409 whose
  // job list has no reach job, or whose listing fails, reports the original 409 and its body. Any
  // other status is quoted with its body.
  struct Case {
    const char* what;
    std::vector<fakes::ScriptedReply> scripts;
    std::string expect;
  } cases[] = {
      {"201 accepted", {reply("POST", "/v1/jobs", 201, R"({"id":"j9","reportTypeId":"t","name":"n"})")}, "j9"},
      {"success without reportTypeId", {reply("POST", "/v1/jobs", 200, R"({"id":"j9","name":"n"})")},
       "Failed to parse job response: missing field `reportTypeId`"},
      {"409 without a reach job",
       {reply("POST", "/v1/jobs", 409, R"({"error":"exists"})"), reply("GET", "/v1/jobs", 200, R"({"jobs":[]})")},
       R"(Failed to create reporting job (409 Conflict): {"error":"exists"})"},
      {"409 and a failing list",
       {reply("POST", "/v1/jobs", 409, R"({"error":"exists"})"), reply("GET", "/v1/jobs", 500, "busy")},
       R"(Failed to create reporting job (409 Conflict): {"error":"exists"})"},
      {"other status", {reply("POST", "/v1/jobs", 403, "denied")}, "Failed to create reporting job (403 Forbidden): denied"},
  };
  for (const auto& c : cases) {
    for (const auto& s : c.scripts) google.server().script(s);
    // Each case's replies are scripted in the order its calls make requests: the POST first, then
    // the listing.
    auto r = create_reach_report_job(http(), token, "C");
    EXPECT_EQ(r.ok() ? r->id : r.error(), c.expect) << c.what;
  }
}

TEST(ReportingClient, ListsReportsAndDownloadsOnlyFromTheApi) {
  GoogleFakeEnv google;
  std::string token = google.access_token();
  // A listing reply without a jobs field reads as no jobs.
  google.script(reply("GET", "/v1/jobs", 200, "{}"));
  auto none = list_reporting_jobs(http(), token);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  // A job id with a slash and a space must be percent-encoded as one path segment, as the request
  // target shows.
  google.state().jobs.push_back({"a/b c", "channel_reach_combined_a1", "n", "", "owner@example.com"});
  google.state().reports.push_back({"r1", "a/b c", "s", "e", "2024-03-02T00:00:00Z", "/v1/media/r1",
                                    "video_id,shorts_feed_impressions\nv1,5\n"});
  auto reports = list_job_reports(http(), token, "a/b c");
  ASSERT_TRUE(reports.ok()) << reports.error();
  ASSERT_EQ(reports->size(), 1u);
  EXPECT_EQ(google.requests().back().target, "/v1/jobs/a%2Fb%20c/reports");
  // The download URL is made absolute with the fake's origin.
  EXPECT_EQ(reports->at(0).to_json().dump(),
            R"({"id":"r1","job_id":"a/b c","start_time":"s","end_time":"e","create_time":"2024-03-02T00:00:00Z",)"
            R"("download_url":")" + google.origin() + R"(/v1/media/r1"})");
  // A reports listing without a reports field is an empty list.
  google.script(reply("GET", "/v1/jobs/a/b c/reports", 200, "{}"));
  EXPECT_TRUE(list_job_reports(http(), token, "a/b c")->empty());

  // The report has no date column, so the date falls back to the first column, v1, and engaged
  // copies impressions: v1|5|5|v1.
  auto records = download_reach_report(http(), token, *reports->at(0).download_url, "UCx");
  ASSERT_TRUE(records.ok()) << records.error();
  EXPECT_EQ(rows_of(*records), "v1|5|5|v1;");

  size_t before = google.requests().size();
  // The fake's port, used to build addresses that differ from its origin in one part.
  std::string port = google.origin().substr(google.origin().rfind(':') + 1);
  // Each address is refused before any request: another host, https, another port, a user part,
  // localhost by name, a file URL, and text that is not a URL. The request count shows nothing was
  // sent.
  for (const std::string& url : std::vector<std::string>{"http://example.com/v1/media/r1", "https://127.0.0.1:" + port + "/v1/media/r1",
                                 "http://127.0.0.1:1/v1/media/r1", "http://user@127.0.0.1:" + port + "/v1/media/r1",
                                 "http://localhost:" + port + "/v1/media/r1", "file:///etc/passwd", "not a url"}) {
    auto refused = download_reach_report(http(), token, url, "UCx");
    ASSERT_FALSE(refused.ok()) << url;
    EXPECT_EQ(refused.error(), "Failed to download report: not a Google API address") << url;
  }
  EXPECT_EQ(google.requests().size(), before);

  // A 200 reply whose CSV lacks the column is an error that lists the header cells found.
  google.script(reply("GET", "/v1/media/r1", 200, "date,views\n1,2\n", "text/csv"));
  auto no_column = download_reach_report(http(), token, *reports->at(0).download_url, "UCx");
  ASSERT_FALSE(no_column.ok());
  EXPECT_EQ(no_column.error(), R"(shorts_feed_impressions column not found. Available: ["date", "views"])");
  // A download answered with a non-200 status quotes the status and the body.
  google.script(reply("GET", "/v1/media/r1", 404, "gone"));
  EXPECT_EQ(download_reach_report(http(), token, *reports->at(0).download_url, "UCx").error(),
            "Failed to download report (404 Not Found): gone");
}

TEST(ReportingClient, StalledApiTimesOut) {
  GoogleFakeEnv google;
  // The timeouts are shortened to 200 ms against a reply scripted to stall, so the listing fails
  // with a network error.
  set_reporting_timeouts({std::chrono::milliseconds(200), std::chrono::milliseconds(200)});
  google.script(reply("GET", "/v1/jobs", 200, "{}", "application/json", 1500));
  auto stalled = list_reporting_jobs(http(), google.access_token());
  // The defaults are restored before any assertion, so a failing check cannot leave short timeouts
  // for later tests.
  set_reporting_timeouts({});
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().rfind("Network error listing jobs: ", 0), 0u) << stalled.error();
}
