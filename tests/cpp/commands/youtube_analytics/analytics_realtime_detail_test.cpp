// youtube_get_realtime and youtube_get_video_detailed_stats against the Google fake, on a fixed clock.
#include <chrono>

#include "commands/youtube_analytics/analytics_clock.hpp"
#include "cpp/commands/youtube_analytics/google_analytics_fake.hpp"
#include "support/manual_clock.hpp"

using core::json;
using namespace std::chrono;

namespace {

// Fixture for youtube_get_realtime and youtube_get_video_detailed_stats. It adds a reset between
// the cases of a loop, a one-day report rule builder, and a manual clock installed as the
// commands' UTC clock for the life of each test.
class RealtimeAndDetail : public testsupport::GoogleAnalyticsFake {
 protected:
  // Used between the cases of a loop. It resets the Google fake's own state and then the analytics
  // control endpoint, so one case's rules and seen requests never carry into the next case's
  // counts.
  void fresh() {
    google_->reset();
    control("/__control/analytics/reset", json::object());
  }
  // Builds a report rule matched by startDate alone. With status 200 the body is one row holding
  // one cell of views. Any other status answers the plain text "refused"; for example,
  // day_views("2024-05-10", 0, 403) produces the "Response: refused" log line checked later.
  static json day_views(const char* date, json views, int status = 200) {
    return report_rule({{"startDate", date}}, status, status == 200 ? rows_body(json::array({json::array({views})})) : json("refused"));
  }
  // 2024-05-10 00:30 UTC
  testsupport::ManualClock clock_{duration_cast<milliseconds>((sys_days{2024y / May / 10} + minutes(30)).time_since_epoch())};
  // Members initialise in declaration order, so clock_ exists before the scoped clock takes it. At
  // 2024-05-10 00:30 UTC, "today" is 2024-05-10 and the realtime call asks 2024-05-08 through
  // 2024-05-10.
  commands::analytics::ScopedUtcClock use_clock_{clock_};
};

// Each of the three days is read with its own one-day report, but only the last two fill the 48
// hourly buckets. Each day's views are spread over its 24 hours: 100/24 ≈ 4.17 reads 4 for
// 2024-05-09, and -50/24 ≈ -2.08 reads -2 for 2024-05-10. The 999 views of 2024-05-08 reach no
// bucket.
TEST_F(RealtimeAndDetail, RealtimeSpreadsTheLastTwoDaysOverHours) {
  rule(json::array({day_views("2024-05-08", 999), day_views("2024-05-09", 100), day_views("2024-05-10", -50)}));
  auto c = call("youtube_get_realtime", {{"channelId", "UC1"}});
  ASSERT_TRUE(c.answer.ok()) << c.error();
  EXPECT_EQ(seen_values("/v2/reports", "startDate"), (std::vector<std::string>{"2024-05-08", "2024-05-09", "2024-05-10"}));
  // A realtime day query carries only ids, a single-day startDate/endDate pair and the views
  // metric, with no dimensions.
  EXPECT_EQ(seen("/v2/reports")[0]["query"],
            json({{"ids", "channel==UC1"}, {"startDate", "2024-05-08"}, {"endDate", "2024-05-08"}, {"metrics", "views"}}));
  const json& hours = (*c.answer)["hourly_views"];
  ASSERT_EQ(hours.size(), 48u);
  EXPECT_EQ(hours[0], json({{"hour", "2024-05-09 00:00"}, {"views", 4}}));
  EXPECT_EQ(hours[47], json({{"hour", "2024-05-10 23:00"}, {"views", -2}}));
  EXPECT_EQ((*c.answer)["hourly_engaged_views"], hours);
  EXPECT_TRUE(c.logged("[YouTube Realtime] Fetching for channel: UC1 (2024-05-08 to 2024-05-10)"));
  EXPECT_TRUE(c.logged("[YouTube Realtime] Generated 48 hourly buckets from 3 days"));

  // Today refused, yesterday a float: both read 0; the call still answers.
  fresh();
  // A float cell reads as 0 views, like integer_cell does for 12.0. A refused day is logged with
  // its status and body and also reads 0, so the call still succeeds with both ends of the 48
  // buckets at 0.
  rule(json::array({day_views("2024-05-09", 480.0), day_views("2024-05-10", 0, 403)}));
  c = call("youtube_get_realtime", {{"channelId", "UC1"}});
  ASSERT_TRUE(c.answer.ok()) << c.error();
  EXPECT_EQ((*c.answer)["hourly_views"][0]["views"], 0);
  EXPECT_EQ((*c.answer)["hourly_views"][47]["views"], 0);
  EXPECT_TRUE(c.logged("[YouTube Realtime ERROR] Date: 2024-05-10 - Status: 403 Forbidden, Response: refused"));
}

// The call fails only when none of the three days could be read. The -1 count lets one rule answer
// every day's request, and the three seen requests show that each day is still asked before the
// failure is returned.
TEST_F(RealtimeAndDetail, RealtimeFailsWhenNoDayWasRead) {
  struct Case {
    json rule;
    std::string error_start;
  } cases[] = {
      {{{"path", "/v2/reports"}, {"drop", true}, {"times", -1}}, "Network error: "},
      {report_rule(json::object(), 401, "expired", -1), "Realtime API error (401 Unauthorized): expired"},
      {report_rule(json::object(), 200, "<html>", -1), "Failed to parse realtime: "},
  };
  for (const auto& k : cases) {
    fresh();
    rule(k.rule);
    auto c = call("youtube_get_realtime", {{"channelId", "UC1"}});
    // rfind(prefix, 0) == 0 is a starts-with test. It pins only the leading text, because network
    // and parse error details vary.
    EXPECT_EQ(c.error().rfind(k.error_start, 0), 0u) << c.error();
    EXPECT_EQ(seen("/v2/reports").size(), 3u);
  }
}

// The detail call makes five requests: the metrics report, the Shorts report, the traffic-source
// report, then two videos lookups. Views read 0 because 12.0 is a float cell. The row [5, 100] has
// no text source and gets no entry, yet its 100 views still count in the percentage base: 80/200
// is 40.0 and 20/200 is 10.0.
TEST_F(RealtimeAndDetail, VideoDetailFromAllItsRequests) {
  rule(json::array({
      report_rule({{"metrics", "views,engagedViews,estimatedRevenue,estimatedMinutesWatched,averageViewDuration"}}, 200,
                  rows_body(json::array({json::array({12.0, 90, 3, 15.5, 41.0})}))),
      report_rule({{"metrics", "engagedViews,shortsFeedImpressions"}}, 200, rows_body(json::array({json::array({70, 400})}))),
      report_rule({{"metrics", "views"}, {"dimensions", "insightTrafficSourceType"}}, 200,
                  rows_body(json::array({json::array({"SHORTS", 80}), json::array({5, 100}), json::array({"YT_PLAYLIST_PAGE", 20})}))),
  }));
  auto c = call("youtube_get_video_detailed_stats", range({{"videoId", "vid_short_a"}}));
  ASSERT_TRUE(c.answer.ok()) << c.error();
  // The fake's thumbnail URLs are built on its own origin, so the expected text is assembled at
  // run time.
  const std::string origin = google_->origin();
  EXPECT_EQ(c.answer->dump(), json::parse(R"({"video_id":"vid_short_a","title":"Video vid_short_a",
      "thumbnail":")" + origin + R"(/vi/vid_short_a/high.jpg","views":0,"engaged_views":90,"estimated_revenue":3.0,
      "average_view_duration":41.0,"video_duration":45.0,"watch_time_minutes":15.5,
      "traffic_sources":[{"source_type":"SHORTS","display_name":"Shorts","views":80,"percentage":40.0},
                         {"source_type":"YT_PLAYLIST_PAGE","display_name":"Playlists","views":20,"percentage":10.0}],
      "shorts_feed_impressions":400,"shorts_engaged_views":70,"is_data_settled":true,
      "published_at":"2024-05-01T12:00:00Z"})").dump());
  auto all = google_->requests();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0]["query"]["filters"], "video==vid_short_a");
  EXPECT_EQ(all[1]["query"], json({{"ids", "channel==UC1"}, {"startDate", "2024-05-01"}, {"endDate", "2024-05-31"},
                                   {"metrics", "engagedViews,shortsFeedImpressions"},
                                   {"filters", "video==vid_short_a;insightTrafficSourceType==SHORTS"}}));
  // This is the exact wire form: '=' becomes %3D, ',' becomes %2C and ';' becomes %3B, with the
  // pairs kept in the order shown.
  EXPECT_EQ(all[1]["raw_query"],
            "ids=channel%3D%3DUC1&startDate=2024-05-01&endDate=2024-05-31&metrics=engagedViews%2CshortsFeedImpressions&"
            "filters=video%3D%3Dvid_short_a%3BinsightTrafficSourceType%3D%3DSHORTS");
  EXPECT_EQ(all[2]["query"]["sort"], "-views");
  EXPECT_EQ(all[3]["query"], json({{"part", "snippet,contentDetails"}, {"id", "vid_short_a"}}));
  EXPECT_EQ(all[4]["query"], json({{"part", "snippet"}, {"id", "vid_short_a"}}));
  // From 2024-05-01T12:00Z to the clock's 2024-05-10 00:30Z is 204.5 hours, which is logged as
  // 204.
  EXPECT_TRUE(c.logged("[YouTube VideoStats] Video published: 2024-05-01T12:00:00Z, hours ago: 204"));
  EXPECT_TRUE(c.logged("[YouTube VideoStats] Video duration: 45s, Avg watch: 41.0s"));
  EXPECT_TRUE(c.logged("[YouTube VideoStats] Traffic sources: 2"));
}

// A 403 on the report that asks for estimatedRevenue is retried once with that metric removed. The
// four cells are then read by position into views, engaged views, watch minutes and average
// duration, and revenue stays 0.0.
TEST_F(RealtimeAndDetail, VideoReportRetryAndFailures) {
  const json with_revenue = {{"metrics", "views,engagedViews,estimatedRevenue,estimatedMinutesWatched,averageViewDuration"}};
  const json without_revenue = {{"metrics", "views,engagedViews,estimatedMinutesWatched,averageViewDuration"}};
  rule(json::array({report_rule(with_revenue, 403, "monetary"),
                    report_rule(without_revenue, 200, rows_body(json::array({json::array({10, 9, 8, 7})})))}));
  auto c = call("youtube_get_video_detailed_stats", range({{"videoId", "v"}}));
  ASSERT_TRUE(c.answer.ok()) << c.error();
  EXPECT_EQ((*c.answer)["views"], 10);
  EXPECT_EQ((*c.answer)["engaged_views"], 9);
  EXPECT_EQ((*c.answer)["estimated_revenue"], 0.0);
  EXPECT_EQ((*c.answer)["watch_time_minutes"], 8.0);
  EXPECT_EQ((*c.answer)["average_view_duration"], 7.0);
  EXPECT_TRUE(c.logged("[YouTube VideoStats] Got 403 with revenue, retrying WITHOUT revenue..."));
  EXPECT_EQ(seen_values("/v2/reports", "metrics")[1], without_revenue["metrics"]);

  // Each case is a failure of the video report itself. The final check shows such a failure ends
  // the call before any /youtube/v3/videos request is made.
  struct Case {
    const char* name;
    json rules;
    std::string error;
  } cases[] = {
      {"second 403", json::array({report_rule(with_revenue, 403, "a"), report_rule(without_revenue, 403, "b")}),
       "Video analytics API error (403 Forbidden): b"},
      {"retry dropped", json::array({report_rule(with_revenue, 403, "a"), {{"path", "/v2/reports"}, {"query", without_revenue}, {"drop", true}}}),
       "Network error on fallback: "},
      {"500", json::array({report_rule(with_revenue, 500, "x")}), "Video analytics API error (500 Internal Server Error): x"},
      {"no rows", json::array({report_rule(with_revenue, 200, R"({"rows":[]})")}), "No analytics data for video"},
      {"no rows key after retry", json::array({report_rule(with_revenue, 403, "a"), report_rule(without_revenue, 200, R"({"kind":"youtubeAnalytics#resultTable"})")}),
       "No analytics data for video"},
      {"unreadable", json::array({report_rule(with_revenue, 200, "{")}), "Failed to parse video analytics: "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    rule(k.rules);
    c = call("youtube_get_video_detailed_stats", range({{"videoId", "v"}}));
    EXPECT_EQ(c.error().rfind(k.error, 0), 0u) << c.error();
    EXPECT_TRUE(seen("/youtube/v3/videos").empty());
  }
}

// Only a 400 on the Shorts report triggers the fourth, traffic-source fallback report. A 2xx body
// without rows just leaves both figures at 0. In the fallback, only the exact "SHORTS" row counts,
// and "shorts" is ignored. Its views become shorts_feed_impressions, so ["SHORTS", 120, 45] gives
// 120 impressions and 45 engaged views.
TEST_F(RealtimeAndDetail, ShortsFallbackAndThumbnails) {
  struct Case {
    const char* name;
    json rules;
    int64_t impressions, engaged;
    size_t reports;
  } cases[] = {
      {"2xx without rows: no fallback",
       json::array({report_rule({{"metrics", "engagedViews,shortsFeedImpressions"}}, 200, R"({"columnHeaders":[]})")}), 0, 0, 3},
      {"400 then the SHORTS row",
       json::array({report_rule({{"metrics", "engagedViews,shortsFeedImpressions"}}, 400, "unsupported"),
                    report_rule({{"metrics", "views,engagedViews"}}, 200,
                                rows_body(json::array({json::array({"shorts", 1, 1}), json::array({"SHORTS", 120, 45})})))}),
       120, 45, 4},
      {"400 and no SHORTS row",
       json::array({report_rule({{"metrics", "engagedViews,shortsFeedImpressions"}}, 400, "unsupported"),
                    report_rule({{"metrics", "views,engagedViews"}}, 200, rows_body(json::array({json::array({"shorts", 1, 1})})))}),
       0, 0, 4},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    rule(k.rules);
    auto c = call("youtube_get_video_detailed_stats", range({{"videoId", "v"}}));
    ASSERT_TRUE(c.answer.ok()) << c.error();
    EXPECT_EQ((*c.answer)["shorts_feed_impressions"], k.impressions);
    EXPECT_EQ((*c.answer)["shorts_engaged_views"], k.engaged);
    EXPECT_EQ(seen("/v2/reports").size(), k.reports);
  }
  fresh();
  rule(json::array({report_rule({{"metrics", "engagedViews,shortsFeedImpressions"}}, 400, "unsupported"),
                    report_rule({{"metrics", "views,engagedViews"}}, 200, rows_body(json::array()))}));
  auto fallback = call("youtube_get_video_detailed_stats", range({{"videoId", "v"}}));
  // The fallback is the third report sent. It carries a video filter and sorts by -views, but has
  // no SHORTS filter.
  EXPECT_EQ(seen("/v2/reports")[2]["query"],
            json({{"ids", "channel==UC1"}, {"startDate", "2024-05-01"}, {"endDate", "2024-05-31"}, {"metrics", "views,engagedViews"},
                  {"dimensions", "insightTrafficSourceType"}, {"filters", "video==v"}, {"sort", "-views"}}));
  EXPECT_TRUE(fallback.logged("[YouTube VideoStats] shortsFeedImpressions not available: unsupported"));
  EXPECT_TRUE(fallback.logged("[YouTube VideoStats] Fallback SHORTS: views=0, engagedViews=0"));

  // The thumbnail is chosen as high first, then medium, then default. When the chosen size has no
  // url, the thumbnail is "" and the duration reads 0, even though PT1M5S otherwise gives 65
  // seconds.
  struct Thumbs {
    json thumbnails;
    const char* expected;
  } thumbs[] = {
      {{{"default", {{"url", "d"}}}, {"medium", {{"url", "m"}}}}, "m"},
      {{{"default", {{"url", "d"}}}, {"medium", {{"url", "m"}}}, {"high", {{"url", "h"}}}}, "h"},
      {{{"default", {{"url", "d"}}}}, "d"},
      {{{"default", {{"url", "d"}}}, {"high", {{"width", 1}}}}, ""},  // unreadable: id as title too
  };
  for (const auto& t : thumbs) {
    fresh();
    rule({{"path", "/youtube/v3/videos"}, {"query", {{"part", "snippet,contentDetails"}}},
          {"body", {{"items", json::array({{{"snippet", {{"thumbnails", t.thumbnails}}}, {"contentDetails", {{"duration", "PT1M5S"}}}}})}}}});
    auto c = call("youtube_get_video_detailed_stats", range({{"videoId", "v"}}));
    ASSERT_TRUE(c.answer.ok()) << c.error();
    EXPECT_EQ((*c.answer)["thumbnail"], t.expected);
    EXPECT_EQ((*c.answer)["title"], "v");  // no title in the snippet
    // *t.expected is true for a non-empty expected thumbnail, which selects 65.0 (PT1M5S) over
    // 0.0.
    EXPECT_EQ((*c.answer)["video_duration"], *t.expected ? 65.0 : 0.0);
  }
}

// Data counts as settled once at least 72 hours (259,200 s) have passed since publication,
// measured from the fixed clock at 2024-05-10 00:30Z. Offsets are honoured when comparing
// instants. A future date is not settled. Text that cannot be parsed, or a missing value, counts
// as settled and logs no publication line.
TEST_F(RealtimeAndDetail, SettledSeventyTwoHoursAfterPublication) {
  struct Case {
    json published;  // the publishedAt value, or null for none
    bool settled;
    bool line;
  } cases[] = {
      {"2024-05-07T00:30:00Z", true, true},                  // exactly 259,200 s
      {"2024-05-07T00:30:01Z", false, true},                 // 259,199 s
      {"2024-05-07T02:30:01+02:00", false, true},            // the same instant with an offset
      {"2024-05-11T00:00:00Z", false, true},                 // in the future
      {"last tuesday", true, false},
      {nullptr, true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.published.dump());
    fresh();
    json snippet = k.published.is_null() ? json::object() : json({{"publishedAt", k.published}});
    rule({{"path", "/youtube/v3/videos"}, {"query", {{"part", "snippet"}}}, {"body", {{"items", json::array({{{"snippet", snippet}}})}}}});
    auto c = call("youtube_get_video_detailed_stats", range({{"videoId", "v"}}));
    ASSERT_TRUE(c.answer.ok()) << c.error();
    EXPECT_EQ((*c.answer)["is_data_settled"], k.settled);
    // published_at is echoed as received, offset included, and is "" when absent.
    EXPECT_EQ((*c.answer)["published_at"], k.published.is_null() ? "" : k.published.get<std::string>());
    bool has_line = std::any_of(c.lines.begin(), c.lines.end(),
                                [](const std::string& l) { return l.rfind("[YouTube VideoStats] Video published: ", 0) == 0; });
    EXPECT_EQ(has_line, k.line);
  }
  fresh();
  // A failing snippet lookup does not fail the call. It logs its status and body and leaves the
  // no-date defaults in place.
  rule({{"path", "/youtube/v3/videos"}, {"query", {{"part", "snippet"}}}, {"status", 500}, {"body", "down"}});
  auto c = call("youtube_get_video_detailed_stats", range({{"videoId", "v"}}));
  ASSERT_TRUE(c.answer.ok());
  EXPECT_EQ((*c.answer)["published_at"], "");
  EXPECT_EQ((*c.answer)["is_data_settled"], true);
  EXPECT_TRUE(c.logged("[YouTube VideoStats ERROR] PublishedAt fetch - Status: 500 Internal Server Error, Response: down"));
}

}  // namespace
