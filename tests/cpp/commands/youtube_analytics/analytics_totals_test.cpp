// youtube_get_analytics against the Google fake.
#include <cmath>

#include "cpp/commands/youtube_analytics/google_analytics_fake.hpp"

using core::json;

namespace {

// Metrics list for report 1. The fake's rules match on this exact string to target report 1, and
// its order is what appears, comma-encoded, in the raw query checked below.
constexpr const char* WITH_REVENUE =
    "views,estimatedMinutesWatched,averageViewDuration,subscribersGained,subscribersLost,estimatedRevenue";
// The same list without the last metric. The command sends it when it repeats report 1 after a
// revenue 403.
constexpr const char* WITHOUT_REVENUE = "views,estimatedMinutesWatched,averageViewDuration,subscribersGained,subscribersLost";

// Adds nothing to the base fixture, which points the command at the fake and resets its requests
// and analytics rules before each test.
class ChannelTotals : public testsupport::GoogleAnalyticsFake {};

// With only the fake's default rules, the command sends four report GETs and then one video
// lookup, and it builds the record from all five.
TEST_F(ChannelTotals, SendsFiveRequestsInOrderAndAnswersTheRecord) {
  auto c = call("youtube_get_analytics", range());
  ASSERT_TRUE(c.answer.ok()) << c.error();
  // The derived figures trace back to the default answers. average_view_percentage is 42.5 / 45.0
  // * 100. avg_video_duration 45.0 weights the two short top videos, (600*45 + 300*45) / 900, and
  // the 250 s video adds nothing.
  EXPECT_EQ(c.answer->dump(), json::parse(R"({"views":1000,"watch_time_minutes":1500.5,"average_view_duration":42.5,
      "average_view_percentage":94.44444444444444,"subscribers_gained":12,"subscribers_lost":3,"estimated_revenue":4.56,
      "engaged_views":800,"avg_video_duration":45.0,"shorts_feed_impressions":5000,"shorts_engaged_views":800})").dump());

  // Every request the fake recorded, in arrival order, including the videos lookup.
  auto all = google_->requests();
  ASSERT_EQ(all.size(), 5u);
  // Report 4 lists the top videos by views. The ids it returns, in its order, are joined with
  // commas into the id parameter of the videos lookup.
  const std::vector<std::pair<std::string, json>> expected = {
      {"/v2/reports", {{"ids", "channel==UC1"}, {"startDate", "2024-05-01"}, {"endDate", "2024-05-31"}, {"metrics", WITH_REVENUE}}},
      {"/v2/reports", {{"ids", "channel==UC1"}, {"startDate", "2024-05-01"}, {"endDate", "2024-05-31"}, {"metrics", "views,engagedViews"}}},
      {"/v2/reports", {{"ids", "channel==UC1"}, {"startDate", "2024-05-01"}, {"endDate", "2024-05-31"},
                       {"metrics", "engagedViews,impressions"}, {"filters", "insightTrafficSourceType==SHORTS"}}},
      {"/v2/reports", {{"ids", "channel==UC1"}, {"startDate", "2024-05-01"}, {"endDate", "2024-05-31"}, {"metrics", "views"},
                       {"dimensions", "video"}, {"sort", "-views"}, {"maxResults", "50"}}},
      {"/youtube/v3/videos", {{"part", "contentDetails"}, {"id", "vid_short_a,vid_short_b,vid_long_c"}}},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(all[i]["method"], "GET");
    EXPECT_EQ(all[i]["path"], expected[i].first);
    // Streaming i names which of the five requests differs.
    EXPECT_EQ(all[i]["query"], expected[i].second) << i;
    // Every request, the videos lookup included, carries the same bearer token.
    EXPECT_EQ(all[i]["headers"]["authorization"], std::string("Bearer ") + TOKEN);
    EXPECT_EQ(all[i]["body"], "");
  }
  // Pairs go out in order, form-encoded.
  EXPECT_EQ(all[0]["raw_query"],
            "ids=channel%3D%3DUC1&startDate=2024-05-01&endDate=2024-05-31&metrics=views%2CestimatedMinutesWatched%2C"
            "averageViewDuration%2CsubscribersGained%2CsubscribersLost%2CestimatedRevenue");
  // The filter goes last, after the date and metrics pairs. Its '==' is percent-encoded like the
  // channel id's.
  EXPECT_EQ(all[2]["raw_query"],
            "ids=channel%3D%3DUC1&startDate=2024-05-01&endDate=2024-05-31&metrics=engagedViews%2Cimpressions&"
            "filters=insightTrafficSourceType%3D%3DSHORTS");
  // '-' in the sort value and the plain number in maxResults go out unencoded. Only '=' and ','
  // are encoded in these queries.
  EXPECT_EQ(all[3]["raw_query"],
            "ids=channel%3D%3DUC1&startDate=2024-05-01&endDate=2024-05-31&metrics=views&dimensions=video&sort=-views&maxResults=50");
  // The videos lookup uses its own two pairs, part before id, with the commas between ids encoded.
  EXPECT_EQ(all[4]["raw_query"], "part=contentDetails&id=vid_short_a%2Cvid_short_b%2Cvid_long_c");

  // The whole stderr capture, split on newlines. The leading empty entry means the log starts with
  // a newline, and the trailing one means it ends with a blank line. Stayed to Watch is 800 / 5000
  // = 16.00%. Only three videos are listed although the heading says Top 10, because report 4
  // returned three rows.
  const std::vector<std::string> log_order = {
      "",
      "[YouTube Analytics] ========================================",
      "[YouTube Analytics] Fetching main analytics (revenue=true)",
      "[YouTube Analytics] - Channel ID param: UC1",
      "[YouTube Analytics] - Using: channel==UC1",
      "[YouTube Analytics] - Date range: 2024-05-01 to 2024-05-31",
      "[YouTube Analytics] Response status: 200 OK",
      "[YouTube Analytics] averageViewDuration: 42.5s",
      "[YouTube Analytics] Fetching SHORTS feed metrics (impressions-based)...",
      "[YouTube Analytics] SHORTS impressions API response: 200 OK",
      "[YouTube Analytics] SHORTS engagedViews=800, impressions=5000",
      "[YouTube Analytics] ========================================",
      "[YouTube Analytics] SHORTS FEED METRICS (impressions-based):",
      "[YouTube Analytics]   SHORTS Engaged Views: 800",
      "[YouTube Analytics]   SHORTS Impressions: 5000",
      "[YouTube Analytics]   Stayed to Watch: 16.00%",
      "[YouTube Analytics] ========================================",
      "[YouTube Analytics] Top 10 videos:",
      "  1. vid_short_a - 600 views, 45s",
      "  2. vid_short_b - 300 views, 45s",
      "  3. vid_long_c - 100 views, 250s",
      "[YouTube Analytics] Avg video duration: 45.0s",
      "[YouTube Analytics] Avg watch: 42.5s (94.4%)",
      "[YouTube Analytics] SUCCESS! Views: 1000, SHORTS Engaged: 800, Impressions: 5000",
      "[YouTube Analytics] ========================================",
      "",
  };
  // Exact equality, so any added, dropped or reordered line fails the test.
  EXPECT_EQ(c.lines, log_order);
}

TEST_F(ChannelTotals, ARevenue403RunsAgainWithoutRevenueOnce) {
  // Only report 1 with revenue is refused, once. The repeat without revenue falls through to the
  // fake's default answer.
  rule(report_rule({{"metrics", WITH_REVENUE}}, 403, R"({"error":{"code":403,"message":"Forbidden"}})"));
  auto c = call("youtube_get_analytics", range());
  ASSERT_TRUE(c.answer.ok()) << c.error();
  // After the fallback the record still has estimated_revenue, set to 0.0.
  EXPECT_EQ((*c.answer)["estimated_revenue"], 0.0);
  EXPECT_EQ((*c.answer)["views"], 1000);
  // Index 1 is the second report request. The repeat comes straight after the refused request,
  // before reports 2 to 4.
  EXPECT_EQ(seen_values("/v2/reports", "metrics")[1], WITHOUT_REVENUE);
  EXPECT_TRUE(c.logged("[YouTube Analytics] Revenue request failed with 403, retrying without revenue..."));
  // The whole fetch preamble is logged again for the repeat, so the channel line appears twice.
  EXPECT_EQ(c.count("[YouTube Analytics] - Channel ID param: UC1"), 2u);
  auto first = std::find(c.lines.begin(), c.lines.end(), "[YouTube Analytics] Fetching main analytics (revenue=true)");
  auto second = std::find(c.lines.begin(), c.lines.end(), "[YouTube Analytics] Fetching main analytics (revenue=false)");
  // second != end shows the repeat was logged. first < second also fails when the first line is
  // missing, since that iterator would then equal end.
  EXPECT_TRUE(first < second && second != c.lines.end());

  // Refused without revenue as well: the API error with the second answer.
  google_->reset();
  rule(report_rule({{"metrics", WITH_REVENUE}}, 403, "first"));
  // Both variants are refused. The command must give up after one repeat, not loop.
  rule(report_rule({{"metrics", WITHOUT_REVENUE}}, 403, "second body"));
  c = call("youtube_get_analytics", range());
  // Only the second answer's body reaches the error. The first body, "first", is dropped.
  EXPECT_EQ(c.error(), "YouTube Analytics API error (403 Forbidden): second body");
  // Two report requests in all: after the second refusal, reports 2 to 4 are never sent.
  EXPECT_EQ(seen("/v2/reports").size(), 2u);
  EXPECT_TRUE(c.logged("[YouTube Analytics] API ERROR: 403 Forbidden - second body"));
}

// Dates are matched against the YYYY-MM-DD shape before any request is built.
TEST_F(ChannelTotals, DateShapesAreCheckedBeforeAnyRequest) {
  struct Case {
    const char* start;
    const char* end;
    const char* error;
  } cases[] = {
      {"2024-1-01", "2024-05-31", "Invalid start_date format: '2024-1-01'. Expected YYYY-MM-DD"},
      {"2024-05-01", "31.05.2024", "Invalid end_date format: '31.05.2024'. Expected YYYY-MM-DD"},
      {"x", "y", "Invalid start_date format: 'x'. Expected YYYY-MM-DD"},
      {"2024-05-01 ", "2024-05-31", "Invalid start_date format: '2024-05-01 '. Expected YYYY-MM-DD"},
  };
  for (const auto& k : cases) {
    // range() keeps the channel id and replaces both dates with the case's values.
    auto c = call("youtube_get_analytics", range({{"startDate", k.start}, {"endDate", k.end}}));
    // start_date is checked first: in the "x"/"y" case only the start date is named. A trailing
    // space also fails, so the value is not trimmed.
    EXPECT_EQ(c.error(), k.error);
  }
  // None of the four cases sent anything to the fake.
  EXPECT_TRUE(google_->requests().empty());
  // Only the shape is checked: an impossible date goes to the service.
  call("youtube_get_analytics", range({{"startDate", "2024-13-45"}}));
  // Month 13 and day 45 fit the shape, so the value reaches the service unchanged.
  EXPECT_EQ(seen_values("/v2/reports", "startDate").front(), "2024-13-45");
}

// avg_video_duration is a view-weighted mean over top videos shorter than 180 s.
// average_view_percentage divides report 1's averageViewDuration by it.
TEST_F(ChannelTotals, WeightedLengthOfShortTopVideos) {
  struct Case {
    const char* name;
    json top_rows;
    json durations;  // id -> ISO duration
    double avg_video_duration;
    double percentage;
  } cases[] = {
      {"two short videos", json::array({json::array({"v30", 100}), json::array({"v60", 300})}),
       {{"v30", "PT30S"}, {"v60", "PT1M"}}, 52.5, 20.0 / 52.5 * 100},
      {"180 s and longer add nothing", json::array({json::array({"v180", 100}), json::array({"v200", 300})}),
       {{"v180", "PT3M"}, {"v200", "PT3M20S"}}, 0.0, 0.0},
      {"0 s adds nothing", json::array({json::array({"v0", 100})}), {{"v0", "PT0S"}}, 0.0, 0.0},
      {"no length adds nothing", json::array({json::array({"vx", 100})}), json::object(), 0.0, 0.0},
      {"0 views", json::array({json::array({"v30", 0})}), {{"v30", "PT30S"}}, 0.0, 0.0},
      {"a listed id twice counts twice", json::array({json::array({"v30", 100}), json::array({"v30", 100}), json::array({"v90", 200})}),
       {{"v30", "PT30S"}, {"v90", "PT1M30S"}}, 60.0, 20.0 / 60.0 * 100},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Both resets are needed: the first clears the recorded requests, the second clears the rules
    // the previous case added.
    google_->reset();
    control("/__control/analytics/reset", json::object());
    json items = json::array();
    // An id missing from the durations map gets no item, so the lookup returns no length for it.
    for (auto& [id, d] : k.durations.items()) items.push_back({{"id", id}, {"contentDetails", {{"duration", d}}}});
    // Report 1 answers averageViewDuration 20, which is the numerator of every expected percentage
    // here.
    rule(report_rule({{"metrics", WITH_REVENUE}}, 200, rows_body(json::array({json::array({10, 5.0, 20, 1, 0, 0.5})}))));
    // Report 4 rows are [video id, views].
    rule(report_rule({{"dimensions", "video"}}, 200, rows_body(k.top_rows)));
    rule({{"path", "/youtube/v3/videos"}, {"body", {{"items", items}}}});
    auto c = call("youtube_get_analytics", range());
    ASSERT_TRUE(c.answer.ok()) << c.error();
    // Worked examples. Two short videos: (100*30 + 300*60) / 400 = 52.5. Listed twice: (100*30 +
    // 100*30 + 200*90) / 400 = 60. Exactly 180 s, 0 s, no length and 0 views all give 0, with no
    // division by zero.
    EXPECT_NEAR((*c.answer)["avg_video_duration"].get<double>(), k.avg_video_duration, 1e-9);
    // A zero mean length gives a 0 percentage rather than a division by zero.
    EXPECT_NEAR((*c.answer)["average_view_percentage"].get<double>(), k.percentage, 1e-9);
    // Only the first case logs 20.0s (38.1%), because 20 / 52.5 = 38.1%.
    EXPECT_EQ(c.logged("[YouTube Analytics] Avg watch: 20.0s (38.1%)"), std::string(k.name) == "two short videos");
  }
}

// Once report 1 has succeeded, a failure in report 2, 3, 4 or the videos lookup only zeroes that
// report's figures, and the call still succeeds.
TEST_F(ChannelTotals, LaterReportsFailSoft) {
  struct Case {
    const char* name;
    json rules;
    const char* line;  // logged for the failure, or empty
    // engaged comes from report 2. shorts_engaged and impressions come from report 3, and both
    // stay 800 and 5000 when only report 2 fails.
    int64_t engaged, shorts_engaged, impressions;
    bool videos_sent;
    double avg;
  } cases[] = {
      {"report 2 answers 500", json::array({report_rule({{"metrics", "views,engagedViews"}}, 500, "boom")}),
       "[YouTube Analytics ERROR] engagedViews API failed - Status: 500 Internal Server Error, Response: boom", 0, 800, 5000, true, 45.0},
      {"report 2 unreadable", json::array({report_rule({{"metrics", "views,engagedViews"}}, 200, "{\"rows\":[[1]]} x")}),
       "[YouTube Analytics ERROR] Failed to parse engagedViews response", 0, 800, 5000, true, 45.0},
      {"report 3 dropped", json::array({{{"path", "/v2/reports"}, {"query", {{"metrics", "engagedViews,impressions"}}}, {"drop", true}}}),
       "", 800, 0, 0, true, 45.0},
      {"report 3 refused", json::array({report_rule({{"metrics", "engagedViews,impressions"}}, 400, "not for this channel")}),
       "[YouTube Analytics] SHORTS impressions metric not available: not for this channel", 800, 0, 0, true, 45.0},
      {"report 4 unreadable", json::array({report_rule({{"dimensions", "video"}}, 200, "<html>")}), "", 800, 800, 5000, false, 0.0},
      {"report 4 without text ids", json::array({report_rule({{"dimensions", "video"}}, 200, rows_body(json::array({json::array({5, 9})})))}),
       "", 800, 800, 5000, false, 0.0},
      {"videos answer 403", json::array({{{"path", "/youtube/v3/videos"}, {"status", 403}, {"body", "no"}}}), "", 800, 800, 5000, true, 0.0},
      {"an item without id", json::array({{{"path", "/youtube/v3/videos"}, {"body", {{"items", json::array({{{"contentDetails", {{"duration", "PT5S"}}}}})}}}}}),
       "", 800, 800, 5000, true, 0.0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    google_->reset();
    control("/__control/analytics/reset", json::object());
    // rule() accepts a list, so each case installs all its rules in one control call.
    rule(k.rules);
    auto c = call("youtube_get_analytics", range());
    ASSERT_TRUE(c.answer.ok()) << c.error();
    EXPECT_EQ((*c.answer)["engaged_views"], k.engaged);
    EXPECT_EQ((*c.answer)["shorts_engaged_views"], k.shorts_engaged);
    EXPECT_EQ((*c.answer)["shorts_feed_impressions"], k.impressions);
    // avg is 0.0 whenever no usable lengths arrive: report 4 unreadable or without text ids (so no
    // lookup is sent), a 403 from the lookup, or an item without an id.
    EXPECT_EQ((*c.answer)["avg_video_duration"], k.avg);
    // Report 4 rows whose first column is not text give no ids, so no lookup is sent.
    EXPECT_EQ(seen("/youtube/v3/videos").size(), k.videos_sent ? 1u : 0u);
    // An empty line field means the case has no failure line to check.
    if (*k.line) {
      EXPECT_TRUE(c.logged(k.line)) << c.log;
    }
    // Stayed to Watch is never logged as 100%, including when report 2's engaged views are zero.
    EXPECT_EQ(c.logged("[YouTube Analytics]   Stayed to Watch: 100.00%"), false);
    // The SHORTS block, with 800 / 5000 = 16.00%, is logged exactly when report 3 gave
    // impressions.
    EXPECT_EQ(c.logged("[YouTube Analytics]   Stayed to Watch: 16.00%"), k.impressions > 0);
  }
}

TEST_F(ChannelTotals, MainReportFailures) {
  struct Case {
    const char* name;
    json rule;
    // Only the start of the error is fixed: transport and parser messages go on with text the test
    // does not pin.
    std::string error_start;
  } cases[] = {
      {"dropped", {{"path", "/v2/reports"}, {"drop", true}}, "Network error: "},
      {"500 with a text body", report_rule(json::object(), 500, "upstream broke"),
       "YouTube Analytics API error (500 Internal Server Error): upstream broke"},
      {"401", report_rule(json::object(), 401, R"({"error":{"code":401}})"),
       R"(YouTube Analytics API error (401 Unauthorized): {"error":{"code":401}})"},
      {"empty 2xx body", report_rule(json::object(), 200, ""), "Failed to parse analytics: "},
      {"duplicate rows", report_rule(json::object(), 200, R"({"rows":[[1]],"rows":[[2]]})"),
       "Failed to parse analytics: duplicate field `rows`"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    google_->reset();
    control("/__control/analytics/reset", json::object());
    // The rule's query is empty, so it applies to the first /v2/reports request, which is report
    // 1.
    rule(k.rule);
    auto c = call("youtube_get_analytics", range());
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(c.error().rfind(k.error_start, 0), 0u) << c.error();
    // A report 1 failure other than the revenue 403 ends the command: no repeat, and no reports 2
    // to 4.
    EXPECT_EQ(seen("/v2/reports").size(), 1u);
  }
  // Report 1 without rows: figures 0 and the call succeeds.
  google_->reset();
  // rows present but null is read as no data, not as a parse failure.
  rule(report_rule({{"metrics", WITH_REVENUE}}, 200, R"({"kind":"youtubeAnalytics#resultTable","rows":null})"));
  auto c = call("youtube_get_analytics", range());
  ASSERT_TRUE(c.answer.ok()) << c.error();
  // Missing rows give zero figures, and the percentage derived from them is 0.0, not an error.
  EXPECT_EQ((*c.answer)["views"], 0);
  EXPECT_EQ((*c.answer)["average_view_percentage"], 0.0);
}

}  // namespace
