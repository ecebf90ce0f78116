// The list reports against the Google fake: top videos, audience countries, traffic sources, age groups.
#include "commands/youtube_analytics/analytics_reports.hpp"
#include "cpp/commands/youtube_analytics/google_analytics_fake.hpp"

using core::json;

namespace {

// The fixture adds fresh() for tests that run several cases in one fixture.
class AnalyticsLists : public testsupport::GoogleAnalyticsFake {
 protected:
  // This resets both the fake server and its analytics state through the control path, so one
  // case's rules do not carry into the next.
  void fresh() {
    google_->reset();
    control("/__control/analytics/reset", json::object());
  }
};

// Row a is complete. [7, 1] has a number for its id and is left out. b has only a float after its
// id and d has nothing, and both report zeros. c's integer 3 comes back as 3.0.
TEST_F(AnalyticsLists, TopVideosWithTheirDetails) {
  rule(report_rule({{"dimensions", "video"}}, 200,
                   rows_body(json::array({json::array({"a", 30, 12, 40.5}), json::array({7, 1}), json::array({"b", 12.0}),
                                          json::array({"c", 5, 1.5, 3}), json::array({"d"})}))));
  // In the details, a has medium and default thumbnails, b only a default and no title, c a title
  // and no thumbnails, and d no snippet.
  rule({{"path", "/youtube/v3/videos"}, {"body", json::parse(R"({"items":[
      {"id":"a","snippet":{"title":"A","thumbnails":{"default":{"url":"da"},"medium":{"url":"ma"}}}},
      {"id":"b","snippet":{"thumbnails":{"default":{"url":"db"}}}},
      {"id":"c","snippet":{"title":"C"}},
      {"id":"d"}]})")}});
  auto c = call("youtube_get_top_videos", range());
  ASSERT_TRUE(c.answer.ok()) << c.error();
  // Medium is preferred over default (ma), and default is used when alone (db); no thumbnail gives
  // "". A snippet without a title gives "Unknown", while d, with no snippet, takes its id as
  // title.
  EXPECT_EQ(c.answer->dump(), json::parse(R"([
      {"video_id":"a","title":"A","thumbnail":"ma","views":30,"watch_time_minutes":12.0,"average_view_duration":40.5},
      {"video_id":"b","title":"Unknown","thumbnail":"db","views":0,"watch_time_minutes":0.0,"average_view_duration":0.0},
      {"video_id":"c","title":"C","thumbnail":"","views":5,"watch_time_minutes":1.5,"average_view_duration":3.0},
      {"video_id":"d","title":"d","thumbnail":"","views":0,"watch_time_minutes":0.0,"average_view_duration":0.0}])").dump());
  auto videos = seen("/youtube/v3/videos");
  ASSERT_EQ(videos.size(), 1u);
  // One details request asks for the listed ids, joined by commas in row order; the skipped row
  // adds none.
  EXPECT_EQ(videos[0]["query"], json({{"part", "snippet"}, {"id", "a,b,c,d"}}));
  // The top-videos report sorts by views descending and asks for at most 20 rows.
  EXPECT_EQ(seen("/v2/reports")[0]["query"],
            json({{"ids", "channel==UC1"}, {"startDate", "2024-05-01"}, {"endDate", "2024-05-31"},
                  {"metrics", "views,estimatedMinutesWatched,averageViewDuration"}, {"dimensions", "video"},
                  {"sort", "-views"}, {"maxResults", "20"}}));
  EXPECT_TRUE(c.logged("[YouTube TopVideos] Response status: 200 OK"));
  // The count is four, not five, because the row with a numeric id is not counted.
  EXPECT_TRUE(c.logged("[YouTube TopVideos] Found 4 top videos"));
}

// When the details cannot be used, the video still comes back, titled with its id and with an
// empty thumbnail.
TEST_F(AnalyticsLists, TopVideosWithoutUsableDetails) {
  struct Case {
    const char* name;
    json details_rule;
  } cases[] = {
      {"a thumbnail without url", {{"path", "/youtube/v3/videos"},
                                   {"body", json::parse(R"({"items":[{"id":"a","snippet":{"title":"A","thumbnails":{"medium":{}}}}]})")}}},
      {"403", {{"path", "/youtube/v3/videos"}, {"status", 403}, {"body", "no"}}},
      {"an item without id", {{"path", "/youtube/v3/videos"}, {"body", json::parse(R"({"items":[{"snippet":{"title":"A"}}]})")}}},
      {"dropped", {{"path", "/youtube/v3/videos"}, {"drop", true}}},
  };
  // A thumbnail object without a url discards the whole item, its title included. A refused
  // request, an item without an id, and a dropped connection fall back the same way.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    rule(report_rule({{"dimensions", "video"}}, 200, rows_body(json::array({json::array({"a", 3})}))));
    rule(k.details_rule);
    auto c = call("youtube_get_top_videos", range());
    ASSERT_TRUE(c.answer.ok()) << c.error();
    // Even in the first case, where the snippet holds "A", the title is the id "a".
    EXPECT_EQ((*c.answer)[0]["title"], "a");
    EXPECT_EQ((*c.answer)[0]["thumbnail"], "");
  }
  // No rows: no details request.
  fresh();
  // A body with the result-table kind but no rows reads as an empty report, unlike the bodies in
  // the test below that carry neither kind, rows nor headers.
  rule(report_rule({{"dimensions", "video"}}, 200, R"({"kind":"youtubeAnalytics#resultTable"})"));
  auto c = call("youtube_get_top_videos", range());
  ASSERT_TRUE(c.answer.ok());
  EXPECT_EQ(*c.answer, json::array());
  // Empty rows give an empty list and skip the details request.
  EXPECT_TRUE(seen("/youtube/v3/videos").empty());
  EXPECT_TRUE(c.logged("[YouTube TopVideos] Found 0 top videos"));
}

// A non-200 status gives "<name> API error (<status> <reason>): <body>" and logs "[YouTube <tag>]
// ERROR: <body>". An unreadable body gives "Failed to parse ...": valid JSON followed by "x"
// counts as unreadable, and so does a top-level array for traffic. A dropped connection gives a
// "Network error" text.
TEST_F(AnalyticsLists, ReportFailuresOfEachList) {
  struct Case {
    const char* command;
    json rule;
    std::string error;  // a prefix
    const char* error_line;
  } cases[] = {
      {"youtube_get_top_videos", report_rule(json::object(), 200, ""), "Failed to parse top videos: ", ""},
      {"youtube_get_top_videos", report_rule(json::object(), 403, "denied"), "Top videos API error (403 Forbidden): denied",
       "[YouTube TopVideos] ERROR: denied"},
      {"youtube_get_audience_countries", report_rule({{"dimensions", "country"}}, 500, "down"),
       "Countries API error (500 Internal Server Error): down", "[YouTube Countries] ERROR: down"},
      {"youtube_get_audience_countries", report_rule({{"dimensions", "country"}}, 200, "{\"rows\":[[\"US\",1]]}x"),
       "Failed to parse countries: ", ""},
      {"youtube_get_audience_countries", {{"path", "/v2/reports"}, {"query", {{"metrics", "views"}}}, {"drop", true}},
       "Network error getting total views: ", ""},
      {"youtube_get_traffic_sources", report_rule(json::object(), 403, "nope"), "Traffic sources API error (403 Forbidden): nope",
       "[YouTube Traffic] ERROR: nope"},
      {"youtube_get_traffic_sources", report_rule(json::object(), 200, "[]"), "Failed to parse traffic sources: ", ""},
      {"youtube_get_age_demographics", report_rule(json::object(), 403, "{\"error\":1}"),
       "Age demographics API error (403 Forbidden): {\"error\":1}", "[YouTube Age] ERROR: {\"error\":1}"},
      {"youtube_get_age_demographics", {{"path", "/v2/reports"}, {"drop", true}}, "Network error: ", ""},
      // A long error page is quoted only as its first 500 characters.
      {"youtube_get_traffic_sources", report_rule(json::object(), 500, std::string(100000, 'x')),
       "Traffic sources API error (500 Internal Server Error): " + std::string(500, 'x') + "\u2026", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.command + (" " + k.rule.dump()));
    fresh();
    rule(k.rule);
    auto c = call(k.command, range());
    // Only the start of each error is compared, since parser and network texts follow it.
    EXPECT_EQ(c.error().rfind(k.error, 0), 0u) << c.error().substr(0, 200);
    // The length is capped: the 100000-byte page shrinks to its first 500 characters plus an
    // ellipsis, well under 1000 bytes.
    EXPECT_LT(c.error().size(), 1000u);
    // An empty error_line means the case checks no log line.
    if (*k.error_line) {
      EXPECT_TRUE(c.logged(k.error_line)) << c.log;
    }
  }
}

// An answer that is no report (no rows, no column headers) fails each command as an unreadable one
// would; it never passes for a channel without data.
TEST_F(AnalyticsLists, AnswersThatAreNoReportAreErrors) {
  struct Case {
    const char* command;
    json more;
    std::string error;  // a prefix
  } cases[] = {
      {"youtube_get_analytics", json::object(), "Failed to parse analytics: not a report"},
      {"youtube_get_time_series", json::object(), "Failed to parse time series: not a report"},
      {"youtube_get_top_videos", json::object(), "Failed to parse top videos: not a report"},
      {"youtube_get_audience_countries", json::object(), "Failed to parse countries: not a report"},
      {"youtube_get_traffic_sources", json::object(), "Failed to parse traffic sources: not a report"},
      {"youtube_get_age_demographics", json::object(), "Failed to parse age demographics: not a report"},
      {"youtube_get_video_detailed_stats", {{"videoId", "v"}}, "Failed to parse video analytics: not a report"},
      {"youtube_get_realtime", json::object(), "Failed to parse realtime: not a report"},
  };
  // Both bodies are valid JSON objects that hold neither rows nor column headers.
  for (const std::string body : {R"({"ok":true})", "{}"}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(k.command + (" " + body));
      fresh();
      rule(report_rule(json::object(), 200, body, -1));
      auto c = call(k.command, range(k.more));
      // Each command's own name appears in its parse error, followed by "not a report".
      EXPECT_EQ(c.error().rfind(k.error, 0), 0u) << c.error();
    }
  }
}

// A share is views over a total, times 100. The total comes from a separate views-only report.
// When that report is refused, empty or holds a float, 0 is logged and the sum of the country
// rows' views is used instead.
TEST_F(AnalyticsLists, CountryShares) {
  struct Case {
    const char* name;
    json total_rule;
    json country_rows;
    std::vector<double> percentages;
    const char* total_line;
  } cases[] = {
      {"channel total", report_rule({{"metrics", "views"}}, 200, rows_body(json::array({json::array({1000})}))),
       json::array({json::array({"US", 600, 10}), json::array({"xx", 300, 2.5})}), {60.0, 30.0},
       "[YouTube Countries] Total channel views: 1000"},
      {"total refused: shares of the listed sum", report_rule({{"metrics", "views"}}, 403, "no"),
       json::array({json::array({"US", 600}), json::array({"GB", 200}), json::array({5, 200})}), {60.0, 20.0},
       "[YouTube Countries] Total channel views: 0"},
      {"total as a float", report_rule({{"metrics", "views"}}, 200, rows_body(json::array({json::array({1000.0})}))),
       json::array({json::array({"US", 1}), json::array({"GB", 3})}), {25.0, 75.0}, "[YouTube Countries] Total channel views: 0"},
      {"all zero", report_rule({{"metrics", "views"}}, 200, rows_body(json::array())),
       json::array({json::array({"US", 0}), json::array({"GB"})}), {0.0, 0.0}, "[YouTube Countries] Total channel views: 0"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    rule(k.total_rule);
    rule(report_rule({{"dimensions", "country"}}, 200, rows_body(k.country_rows)));
    auto c = call("youtube_get_audience_countries", range());
    ASSERT_TRUE(c.answer.ok()) << c.error();
    // Rows whose code is not a string are left out of the answer, while an unknown string code
    // such as "xx" is kept.
    ASSERT_EQ(c.answer->size(), k.percentages.size());
    // With a total of 1000, 600/1000 = 60 and 300/1000 = 30. With the total refused, 600+200+200 =
    // 1000: the row with the numeric code counts in the sum though it is not listed, giving 60 and
    // 20. With the float total, 1/4 = 25 and 3/4 = 75. With no views the shares are 0 instead of a
    // division by zero.
    for (size_t i = 0; i < k.percentages.size(); ++i)
      EXPECT_NEAR((*c.answer)[i]["percentage"].get<double>(), k.percentages[i], 1e-9);
    EXPECT_TRUE(c.logged(k.total_line)) << c.log;
  }
  auto reports = seen("/v2/reports");
  // The total is asked first, with only views. The country list follows, sorted by views and
  // capped at 20 rows.
  EXPECT_EQ(reports[0]["query"], json({{"ids", "channel==UC1"}, {"startDate", "2024-05-01"}, {"endDate", "2024-05-31"}, {"metrics", "views"}}));
  EXPECT_EQ(reports[1]["query"], json({{"ids", "channel==UC1"}, {"startDate", "2024-05-01"}, {"endDate", "2024-05-31"},
                                       {"metrics", "views,estimatedMinutesWatched"}, {"dimensions", "country"},
                                       {"sort", "-views"}, {"maxResults", "20"}}));
}

// Lookup is by exact code: unknown, lower-case, three-letter and empty codes come back unchanged.
TEST(CountryNames, TableAndPassThrough) {
  using commands::analytics::country_name_for_code;
  EXPECT_EQ(country_name_for_code("US"), "United States");
  EXPECT_EQ(country_name_for_code("AE"), "United Arab Emirates");
  EXPECT_EQ(country_name_for_code("UA"), "Ukraine");
  for (const char* unchanged : {"ZZ", "us", "USA", ""}) EXPECT_EQ(country_name_for_code(unchanged), unchanged);
}

TEST_F(AnalyticsLists, TrafficShares) {
  // The float 12.0 counts as 0 views. The row with source 7 is dropped, but its 50 views stay in
  // the total, and the "" row has no views. The total is 750+200+50 = 1000, giving 75 and 20.
  rule(report_rule({{"dimensions", "insightTrafficSourceType"}}, 200,
                   rows_body(json::array({json::array({"SHORTS", 750}), json::array({"YT_SEARCH", 200}),
                                          json::array({"SOME_NEW_SOURCE", 12.0}), json::array({7, 50}), json::array({""})}))));
  auto c = call("youtube_get_traffic_sources", range());
  ASSERT_TRUE(c.answer.ok()) << c.error();
  // Known types get display names; an unknown type displays as its own code.
  EXPECT_EQ(c.answer->dump(), json::parse(R"([
      {"source_type":"SHORTS","display_name":"Shorts","views":750,"percentage":75.0},
      {"source_type":"YT_SEARCH","display_name":"YouTube Search","views":200,"percentage":20.0},
      {"source_type":"SOME_NEW_SOURCE","display_name":"SOME_NEW_SOURCE","views":0,"percentage":0.0},
      {"source_type":"","display_name":"","views":0,"percentage":0.0}])").dump());
  // Unlike the country list, the traffic report asks for no row limit.
  EXPECT_EQ(seen("/v2/reports")[0]["query"],
            json({{"ids", "channel==UC1"}, {"startDate", "2024-05-01"}, {"endDate", "2024-05-31"}, {"metrics", "views"},
                  {"dimensions", "insightTrafficSourceType"}, {"sort", "-views"}}));
  // There are four sources because the row with a numeric source is not counted.
  EXPECT_TRUE(c.logged("[YouTube Traffic] Found 4 traffic sources"));
}

TEST_F(AnalyticsLists, AgeGroupsSummedOverGendersInCodeOrder) {
  // Rows are summed over genders per age group: age18-24 gets 12.5 + 20.0 = 32.5. age13-17 has no
  // value and gets 0, and the row with a numeric group is dropped.
  rule(report_rule({{"dimensions", "ageGroup,gender"}}, 200,
                   rows_body(json::array({json::array({"age25-34", "male", 30}), json::array({"age18-24", "female", 12.5}),
                                          json::array({"age70-", "male", 1.0}), json::array({"age18-24", "male", 20.0}),
                                          json::array({"age65-", "female", 2}), json::array({"age13-17", "male"}),
                                          json::array({3, "x", 4})}))));
  auto c = call("youtube_get_age_demographics", range());
  ASSERT_TRUE(c.answer.ok()) << c.error();
  // The answer is ordered by group code, not by row order. Views are 0, and the summed
  // viewerPercentage is the percentage. Known groups get display names such as "65+", while
  // "age70-" shows its code.
  EXPECT_EQ(c.answer->dump(), json::parse(R"([
      {"age_group":"age13-17","display_name":"13-17","views":0,"percentage":0.0},
      {"age_group":"age18-24","display_name":"18-24","views":0,"percentage":32.5},
      {"age_group":"age25-34","display_name":"25-34","views":0,"percentage":30.0},
      {"age_group":"age65-","display_name":"65+","views":0,"percentage":2.0},
      {"age_group":"age70-","display_name":"age70-","views":0,"percentage":1.0}])").dump());
  EXPECT_EQ(seen("/v2/reports")[0]["query"],
            json({{"ids", "channel==UC1"}, {"startDate", "2024-05-01"}, {"endDate", "2024-05-31"},
                  {"metrics", "viewerPercentage"}, {"dimensions", "ageGroup,gender"}}));

  fresh();
  // This body has column headers but no rows, which for age groups is an error that quotes the
  // whole body.
  const std::string no_rows = R"({"kind":"youtubeAnalytics#resultTable","columnHeaders":[]})";
  rule(report_rule(json::object(), 200, no_rows));
  c = call("youtube_get_age_demographics", range());
  EXPECT_EQ(c.error(),
            "YouTube returned no age demographic data. This usually means: (1) insufficient viewership for demographic "
            "analysis, (2) channel is too new, or (3) privacy thresholds not met. Full API response: " + no_rows);
  // Two log lines are written: one flagging the empty rows and one with the full response.
  EXPECT_TRUE(c.logged("[YouTube Age] ERROR: API returned empty rows!"));
  EXPECT_TRUE(c.logged("[YouTube Age] Full response: " + no_rows));
}

TEST_F(AnalyticsLists, BodyStartsAreCutAtCharacterBoundaries) {
  // 600 bytes; bytes 499 to 501 form one character.
  const std::string body = R"({"rows":[],"pad":")" + std::string(498 - 18, 'p') + "\xE2\x82\xAC" + std::string(97, 'q') + "\"}";
  // The body is an 18-byte prefix, 480 'p's, the 3-byte character, 97 'q's and 2 closing bytes.
  ASSERT_EQ(body.size(), 600u);
  rule(report_rule(json::object(), 200, body));
  auto c = call("youtube_get_traffic_sources", range());
  ASSERT_TRUE(c.answer.ok()) << c.error();
  // The excerpt is 498 bytes: a 500-byte cut would end inside the three-byte character, so the cut
  // moves back to its start.
  EXPECT_TRUE(c.logged("[YouTube Traffic] Response (first 500 chars): " + body.substr(0, 498))) << c.log;
}

}  // namespace

namespace {

// This maps each key of the combined channel-reports answer to the command that answers that part,
// in the order the answer's keys are expected.
constexpr const char* REPORT_COMMANDS[][2] = {
    {"analytics", "youtube_get_analytics"},          {"timeseries", "youtube_get_time_series"},
    {"topvideos", "youtube_get_top_videos"},         {"countries", "youtube_get_audience_countries"},
    {"traffic", "youtube_get_traffic_sources"},
};

class ChannelReports : public testsupport::GoogleAnalyticsFake {};

// Each part is what its own command answers, in the page's order, a failed part with the command's text.
TEST_F(ChannelReports, EachPartAnswersAsItsOwnCommand) {
  const json refused = {{"error", {{"code", 403}, {"message", "no top videos"}}}};
  for (bool failing : {false, true}) {
    google_->reset();
    control("/__control/analytics/reset", json::object());
    // In the failing pass, only the top-videos report capped at 20 rows is refused.
    if (failing) rule(report_rule({{"dimensions", "video"}, {"maxResults", "20"}}, 403, refused, -1));
    auto all = call("youtube_get_channel_reports", range());
    ASSERT_TRUE(all.answer.ok()) << all.error();
    ASSERT_EQ(all.answer->size(), 5u);
    auto it = all.answer->begin();
    // The loop walks the answer's keys in step with the table, so both the keys and their order
    // are checked.
    for (const auto& [kind, command] : REPORT_COMMANDS) {
      EXPECT_EQ(it.key(), kind);
      const json part = *it++;
      // The part's command is called alone on the same fake to get what that part should hold.
      auto own = call(command, range());
      if (own.answer.ok()) {
        // A successful part wraps the command's answer under "ok"; a failed one holds the
        // command's error text under "error".
        EXPECT_EQ(part.dump(), json({{"ok", *own.answer}}).dump()) << kind;
      } else {
        // Only the top-videos part of the failing pass may fail.
        EXPECT_TRUE(failing && std::string(kind) == "topvideos") << kind << ": " << own.error();
        EXPECT_EQ(part.dump(), json({{"error", own.error()}}).dump()) << kind;
      }
    }
  }
}

// The five reports go out side by side, not one after another: every report answers after a second (long
// enough that a loaded machine still starts all five inside it), so five are in flight at once only when
// each part asks its first report without waiting for the others.
TEST_F(ChannelReports, AsksThePartsSideBySide) {
  // This adds a one-second delay to a rule.
  auto slow = [](json r) {
    r["delay_ms"] = 1000;
    return r;
  };
  // The day-dimension report answers one row, and the other reports answer empty rows; both rules
  // are slowed.
  rule(json::array({slow(report_rule({{"dimensions", "day"}}, 200, rows_body(json::array({json::array({"2024-05-01", 5, 1, 0})})), -1)),
                    slow(report_rule(json::object(), 200, rows_body(json::array()), -1))}));
  auto all = call("youtube_get_channel_reports", range());
  ASSERT_TRUE(all.answer.ok()) << all.error();
  // The time series holds its one day, so the slowed day rule did answer.
  EXPECT_EQ((*all.answer)["timeseries"]["ok"].size(), 1u);
  // A separate client reads the fake's peak count of report requests in flight at once.
  httplib::Client control_client(google_->origin());
  auto peak = control_client.Get("/__control/analytics/peak");
  ASSERT_TRUE(peak && peak->status == 200);
  // Five or more at the peak means the five parts each asked before any first report had answered.
  EXPECT_GE(json::parse(peak->body).value("reports_in_flight", 0), 5);
}

}  // namespace
