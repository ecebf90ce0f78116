// The two diagnostic reports against the Google fake: the age demographics diagnostic and the video dump.
#include <chrono>

#include "commands/youtube_analytics/analytics_clock.hpp"
#include "commands/youtube_analytics/analytics_reports.hpp"
#include "cpp/commands/youtube_analytics/google_analytics_fake.hpp"
#include "support/manual_clock.hpp"

using core::json;
using namespace std::chrono;

namespace {

// The fixture pins the analytics clock at 2024-03-01 23:30 UTC for each test, so any date
// arithmetic that read a local calendar instead of UTC would land a day off.
class Diagnostics : public testsupport::GoogleAnalyticsFake {
 protected:
  // 2024-03-01 23:30 UTC: a local clock east of UTC would already read 2 March.
  testsupport::ManualClock clock_{duration_cast<milliseconds>((sys_days{2024y / March / 1} + hours(23) + minutes(30)).time_since_epoch())};
  // This is declared after clock_, so the clock is built before the scope that installs it and is
  // destroyed only after that scope ends.
  commands::analytics::ScopedUtcClock use_clock_{clock_};
};

// A rows array wins even beside an error, giving "N rows". Otherwise a string error message gives
// "Error: " and at most its first 50 bytes. Anything else is "Parse error": an error with only a
// code, rows that are an object, HTML or an empty body.
TEST(ReportSummary, RowsErrorMessageOrParseError) {
  using commands::analytics::summarize_report_response;
  // The message is 80 bytes, so the summary shows only the first 50.
  const std::string eighty(80, 'm');
  // Bytes 49 and 50 form one two-byte UTF-8 character. A plain 50-byte cut would split it, so the
  // summary stops after the 49 'a's.
  const std::string two_byte_at_50 = std::string(49, 'a') + "\xC3\xA9" + "zzz";
  struct Case {
    std::string body;
    std::string summary;
  } cases[] = {
      {R"({"rows":[]})", "0 rows"},
      {R"({"rows":[[1],[2]],"error":{"message":"x"}})", "2 rows"},
      {R"({"kind":"x"})", "Parse error"},
      {R"({"error":{"message":")" + eighty + R"("}})", "Error: " + eighty.substr(0, 50)},
      {R"({"error":{"message":")" + two_byte_at_50 + R"("}})", "Error: " + std::string(49, 'a')},
      {R"({"error":{"code":403}})", "Parse error"},
      {R"({"rows":{},"error":{"message":"bad"}})", "Error: bad"},
      {"<html>Forbidden</html>", "Parse error"},
      {"", "Parse error"},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize_report_response(c.body), c.summary) << c.body;
}

// Tests 1 and 2 are scripted here. Tests 3 and 4 fall through to the fake's default report, which
// answers with three rows.
TEST_F(Diagnostics, AgeDiagnosticReport) {
  rule(report_rule({{"ids", "channel==MINE"}}, 200, R"({"rows":[]})"));
  // Only the explicit-channel request for viewerPercentage starting 2024-05-01 is refused. Test 3
  // asks the same channel and metric with its own start date, so this rule does not match it.
  rule(report_rule({{"ids", "channel==UC1"}, {"metrics", "viewerPercentage"}, {"startDate", "2024-05-01"}}, 403,
                   R"({"error":{"code":403,"message":"Forbidden"}})"));
  auto c = call("youtube_diagnose_age_demographics", range());
  ASSERT_TRUE(c.answer.ok()) << c.error();
  EXPECT_EQ(c.answer->get<std::string>(),
            "=== Age Demographics Diagnostic ===\n"
            "Channel: UC1\n"
            "Date range: 2024-05-01 to 2024-05-31\n"
            "\n"
            "Test 1 (MINE): 200 - 0 rows\n"
            "Test 2 (explicit ID): 403 - Error: Forbidden\n"
            "Test 3 (365 days): 200 - 3 rows\n"
            "Test 4 (country): 200 - 3 rows\n"
            "\n"
            "Has yt-analytics scope: true\n"
            "\n"
            "If Test 1 (MINE) works but Test 2 fails,\n"
            "try disconnecting and reconnecting the channel.");
  // The four reports arrive in test order: MINE, explicit id, 365 days, country.
  auto reports = seen("/v2/reports");
  ASSERT_EQ(reports.size(), 4u);
  // Test 3 ends on the UTC date and starts 365 days earlier (29 February lies in between).
  EXPECT_EQ(reports[2]["query"], json({{"ids", "channel==UC1"}, {"startDate", "2023-03-02"}, {"endDate", "2024-03-01"},
                                       {"metrics", "viewerPercentage"}, {"dimensions", "ageGroup,gender"}}));
  EXPECT_EQ(reports[0]["query"]["ids"], "channel==MINE");
  EXPECT_EQ(reports[3]["query"]["dimensions"], "country");

  // The token goes only in the POST body of the token-info request, never in an address.
  auto info = seen("/oauth2/v3/tokeninfo");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0]["method"], "POST");
  EXPECT_EQ(info[0]["body"], "access_token=ya29.Q9secretTOKEN");
  EXPECT_EQ(info[0]["headers"].value("content-type", ""), "application/x-www-form-urlencoded");
  EXPECT_FALSE(info[0]["headers"].contains("authorization"));
  // Each recorded request address is searched for a piece of the token.
  for (const auto& r : google_->requests()) EXPECT_EQ(r["target"].get<std::string>().find("Q9secret"), std::string::npos);
  EXPECT_TRUE(c.lines.empty()) << c.log;  // the diagnostic writes no log
}

// The token-info answer shapes the scope block. A scope string naming the monetary yt-analytics
// scope reads true, and another scope reads false. An error status or a non-string scope leaves
// the scope line out, and a dropped connection reads "Could not check scopes".
TEST_F(Diagnostics, AgeDiagnosticScopeLines) {
  struct Case {
    json info_rule;
    std::string scope_block;  // what stands between test 4's line and the hints
  } cases[] = {
      {{{"path", "/oauth2/v3/tokeninfo"}, {"body", {{"scope", "openid https://www.googleapis.com/auth/yt-analytics-monetary.readonly"}}}},
       "\nHas yt-analytics scope: true\n\n"},
      {{{"path", "/oauth2/v3/tokeninfo"}, {"body", {{"scope", "https://www.googleapis.com/auth/youtube.readonly"}}}},
       "\nHas yt-analytics scope: false\n\n"},
      {{{"path", "/oauth2/v3/tokeninfo"}, {"status", 400}, {"body", {{"error", "invalid_token"}}}}, "\n\n"},
      {{{"path", "/oauth2/v3/tokeninfo"}, {"body", {{"scope", 5}}}}, "\n\n"},
      {{{"path", "/oauth2/v3/tokeninfo"}, {"drop", true}}, "\nCould not check scopes\n\n"},
  };
  for (const auto& k : cases) {
    // Both resets run before each case, so rules and recorded requests from the previous case
    // cannot match here.
    google_->reset();
    control("/__control/analytics/reset", json::object());
    // The token request follows no redirect, so no answer at all is a connection closed unanswered.
    if (k.info_rule.value("drop", false))
      google_->script({{"method", "POST"}, {"path", "/oauth2/v3/tokeninfo"}, {"drop", true}});
    else
      rule(k.info_rule);
    auto c = call("youtube_diagnose_age_demographics", range());
    ASSERT_TRUE(c.answer.ok());
    // Searching for the whole stretch from test 4's line to the hints pins the scope block
    // exactly, blank lines included.
    EXPECT_NE(c.answer->get<std::string>().find("Test 4 (country): 200 - 3 rows\n" + k.scope_block +
                                                "If Test 1 (MINE) works"),
              std::string::npos)
        << c.answer->get<std::string>();
  }
}

// With no answers at all the diagnostic still succeeds. Its text has 13 lines: title, channel,
// date range, a blank, four test lines, a blank, the scope line, a blank and the two hint lines.
TEST_F(Diagnostics, AgeDiagnosticWithTheNetworkDown) {
  network_down();
  auto c = call("youtube_diagnose_age_demographics", range());
  ASSERT_TRUE(c.answer.ok()) << c.error();
  const std::string text = c.answer->get<std::string>();
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 13u) << text;
  // Entries 4 to 7 are the test lines. On a network error they carry only the test number, without
  // labels such as "(MINE)".
  for (int t = 1; t <= 4; ++t) EXPECT_EQ(lines[3 + t].rfind(fmt::format("Test {}: Error - ", t), 0), 0u) << lines[3 + t];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.end()),
            (std::vector<std::string>{"", "Could not check scopes", "", "If Test 1 (MINE) works but Test 2 fails,",
                                      "try disconnecting and reconnecting the channel."}));
  // Unlike the dump, the diagnostic text ends without a newline.
  EXPECT_NE(text.back(), '\n');
}

// With the network down the dump still succeeds, starting and ending with a newline, and its
// failed sections are left empty between their separators.
TEST_F(Diagnostics, DumpWithTheNetworkDown) {
  network_down();
  auto c = call("youtube_diagnostic_video_dump", range({{"videoId", "v1"}}));
  ASSERT_TRUE(c.answer.ok()) << c.error();
  const std::string dump = c.answer->get<std::string>();
  EXPECT_EQ(dump.front(), '\n');
  EXPECT_EQ(dump.back(), '\n');
  // The title sits inside the box with 20 spaces before it and 24 after.
  EXPECT_NE(dump.find("║" + std::string(20, ' ') + "YOUTUBE ANALYTICS DIAGNOSTIC DUMP" + std::string(24, ' ') + "║\n"),
            std::string::npos);
  EXPECT_NE(dump.find("\nVideo ID: v1\nChannel ID: UC1\nDate Range: 2024-05-01 to 2024-05-31\n"), std::string::npos);
  // Three metric chunks are requested, and each one's network failure is listed in the dump.
  for (const char* chunk_start : {"  [views,estimatedMinutesWatched,", "  [likes,dislikes,", "  [annotationCloseRate,cardImpressions,"})
    EXPECT_NE(dump.find(chunk_start), std::string::npos) << chunk_start;
  size_t network_lines = 0;
  // Searching again from one past each hit counts each occurrence once.
  for (size_t p = dump.find("  ERROR: Network error - "); p != std::string::npos; p = dump.find("  ERROR: Network error - ", p + 1))
    ++network_lines;
  EXPECT_EQ(network_lines, 3u);
  std::string sep;
  // Each "═" is three bytes in UTF-8, so sep holds 240 bytes, and sep.size() counts bytes.
  for (int i = 0; i < 80; ++i) sep += "═";
  EXPECT_NE(dump.find("SECTION 2: VIDEO DETAILS (YouTube Data API)\n" + sep + "\n\n" + sep + "\nSECTION 3"), std::string::npos);
  // Besides the two separators the tail is 26 bytes: a newline, the "END OF DIAGNOSTIC DUMP" text
  // between two newlines (24 bytes), and a final newline.
  EXPECT_EQ(dump.substr(dump.size() - (sep.size() * 2 + 26)), "\n" + sep + "\nEND OF DIAGNOSTIC DUMP\n" + sep + "\n");
  EXPECT_NE(dump.find("SECTION 6: FORMULA CALCULATIONS (Finding 75.7%)\n" + sep + "\n\n" + sep + "\nEND OF"), std::string::npos);
  // Each failed chunk also prints one line starting "[YouTube Diagnostic ERROR]", three in all.
  size_t stdout_errors = std::count_if(c.lines.begin(), c.lines.end(),
                                       [](const std::string& l) { return l.rfind("[YouTube Diagnostic ERROR]", 0) == 0; });
  EXPECT_EQ(stdout_errors, 3u);
  EXPECT_NE(c.log.find(dump + "\n"), std::string::npos);  // the dump itself goes to the log as well
}

TEST_F(Diagnostics, DumpSectionsAndRanking) {
  // The main row is 100 views, 50 engaged, 10 minutes, 30 s average and -5% average percentage. In
  // the traffic report a source given as the number 7 prints as "?", and the bare 5, not a row, is
  // left out, so the totals are 80+20 views and 40+10 engaged. The device report fails with 1000
  // bytes. The video has a quoted title, a one-minute duration and no comment count.
  rule(json::array({
      report_rule({{"metrics", "views,engagedViews,estimatedMinutesWatched,averageViewDuration,averageViewPercentage"}}, 200,
                  rows_body(json::array({json::array({100, 50, 10.0, 30.0, -5.0})}))),
      report_rule({{"dimensions", "insightTrafficSourceType"}}, 200,
                  rows_body(json::array({json::array({"SHORTS", 80, 2.3, 40}), json::array({7, 20, 1, 10}), 5}))),
      report_rule({{"dimensions", "deviceType"}}, 500, std::string(1000, 'x')),
      {{"path", "/youtube/v3/videos"},
       {"body", {{"items", json::array({{{"snippet", {{"title", "Say \"hi\""}, {"publishedAt", "2024-05-01T00:00:00Z"}}},
                                         {"contentDetails", {{"duration", "PT1M"}}},
                                         {"statistics", {{"viewCount", "100"}, {"likeCount", 9}}}}})}}}},
  }));
  auto c = call("youtube_diagnostic_video_dump", range({{"videoId", "v1"}}));
  ASSERT_TRUE(c.answer.ok()) << c.error();
  const std::string dump = c.answer->get<std::string>();
  // Worked values: 50/100*100 = 50, and 30/60*100 = 50. (50*30)/(100*60)*100 = 25. Watch time is
  // 10 min / 100 views = 0.1 min = 6 s, and 6/60*100 = 10. sqrt(50 * -5) takes the root of a
  // negative and gives NaN.
  for (const char* piece : {
           "  views = 1000\n",  // section 1 from the fake's column headers
           "  title = \"Say \\\"hi\\\"\"\n  publishedAt = \"2024-05-01T00:00:00Z\"\n",
           "  duration (ISO) = PT1M\n  duration (seconds) = 60.0\n",
           "  viewCount = \"100\"\n  likeCount = 9\n  commentCount = null\n",
           "  SHORTS : views=80, watchTime=2.3min, engaged=40\n  ? : views=20, watchTime=1.0min, engaged=10\n\n  TOTALS: views=100, engaged=50\n",
           "  ERROR: 500 Internal Server Error - ",
           "\nRAW VALUES:\n  views = 100\n  engagedViews = 50\n  estimatedMinutesWatched = 10.00\n  averageViewDuration = 30.00s\n"
           "  averageViewPercentage = -5.00%\n  videoDuration = 60.0s\n",
           "  engagedViews / views * 100 = 50.00%\n",
           "  sqrt((engagedViews/views*100) * avgViewPercentage) = NaN%\n",
           "  (watchTime/views) / videoDuration * 100 = 10.00%\n",
       })
    EXPECT_NE(dump.find(piece), std::string::npos) << piece << "\n---\n" << dump;
  // Distances: line 3 (50) 25.7, line 1 (50) 25.7, line 5 (50) 25.7, line 8 (25) 50.7, line 11 (25) 50.7, ... NaN last.
  EXPECT_NE(dump.find("\n🎯 CLOSEST TO 75.7% (sorted by distance):\n"
                      "  engagedViews/views*100: 50.00% (diff: 25.70)\n"
                      "  avgViewDuration/videoDuration*100: 50.00% (diff: 25.70)\n"
                      "  min(100,avgViewDuration/videoDuration*100): 50.00% (diff: 25.70)\n"
                      "  (engaged*avgDur)/(views*vidDur)*100: 25.00% (diff: 50.70)\n"
                      "  (avgDur*engaged)/(vidDur*views)*100: 25.00% (diff: 50.70)\n"),
            std::string::npos)
      << dump;
  // The device section's error: 200 bytes in the dump, 300 in the log line.
  EXPECT_NE(dump.find("  ERROR: 500 Internal Server Error - " + std::string(200, 'x') + "\n"), std::string::npos);
  // The same device failure is logged with its "Device type" label and the status text.
  EXPECT_TRUE(c.logged("[YouTube Diagnostic ERROR] Device type - Status: 500 Internal Server Error, Response: " + std::string(300, 'x')));
  // Seven analytics reports go out for the dump.
  EXPECT_EQ(seen("/v2/reports").size(), 7u);
  // The video details request asks four parts for the one id.
  EXPECT_EQ(seen("/youtube/v3/videos")[0]["query"], json({{"part", "snippet,contentDetails,statistics,status"}, {"id", "v1"}}));
}

// The excerpt of a failed report's body is cut at 200 bytes, moved back when that would split a
// character.
TEST_F(Diagnostics, DumpExcerptEndsOnACharacterBoundary) {
  // The two-byte character takes bytes 199 and 200, straddling the 200-byte cut, so the excerpt
  // keeps just the 199 'a's.
  const std::string body = std::string(199, 'a') + "\xC3\xA9" + std::string(300, 'b');
  // Only the playback-location report fails, with status 502.
  rule(report_rule({{"dimensions", "insightPlaybackLocationType"}}, 502, body));
  auto c = call("youtube_diagnostic_video_dump", range({{"videoId", "v1"}}));
  ASSERT_TRUE(c.answer.ok());
  EXPECT_NE(c.answer->get<std::string>().find("  ERROR: 502 Bad Gateway - " + std::string(199, 'a') + "\n"), std::string::npos);
}

}  // namespace
