// youtube_get_time_series against the Google fake: the three ways in turn.
#include <algorithm>
#include <chrono>
#include <thread>

#include "commands/youtube_analytics/analytics_reports.hpp"
#include "cpp/commands/youtube_analytics/google_analytics_fake.hpp"

using core::json;

namespace {

// Fixture for youtube_get_time_series. That command tries a by-day report for the channel, then
// one for channel==MINE, and then falls back to asking day by day.
class TimeSeries : public testsupport::GoogleAnalyticsFake {
 protected:
  // Steps 1 and 2 give nothing, so the day-by-day step runs.
  void no_by_day_reports() {
    // The rule matches any request with dimensions=day and is used twice, so steps 1 and 2 both
    // get a table without rows. The day-by-day requests carry no dimensions, so this rule does not
    // match them.
    rule(report_rule({{"dimensions", "day"}}, 200, R"({"kind":"youtubeAnalytics#resultTable"})", 2));
  }
  static json range_of(const char* start, const char* end) { return range({{"startDate", start}, {"endDate", end}}); }
  // Slow answers still arrive after a call gave up: wait (bounded) until the fake has sent them all,
  // so that no late request lands in the next test's record.
  static void settle() {
    // Polls every 100 ms until five polls in a row see no new report request, giving up after 100
    // polls, which is about 10 s.
    size_t count = seen("/v2/reports").size();
    for (int quiet = 0, i = 0; quiet < 5 && i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      size_t now = seen("/v2/reports").size();
      quiet = now == count ? quiet + 1 : 0;
      count = now;
    }
  }
};

// Rows are read by position, so missing cells read 0. A non-text date reads "" and the views still
// count: 10 + 7 + 1 = 18. net_subscribers is gained minus lost, so 5 - 8 = -3.
TEST_F(TimeSeries, StepOneAnswersItsRows) {
  rule(report_rule({{"ids", "channel==UC1"}}, 200,
                   rows_body(json::array({json::array({"2024-05-01", 10, 5, 8}), json::array({"2024-05-02", 7}),
                                          json::array({3, 1, 0, 0})}))));
  auto c = call("youtube_get_time_series", range());
  ASSERT_TRUE(c.answer.ok()) << c.error();
  EXPECT_EQ(c.answer->dump(), json::parse(R"([
      {"date":"2024-05-01","views":10,"revenue":0.0,"subscribers_gained":5,"subscribers_lost":8,"net_subscribers":-3},
      {"date":"2024-05-02","views":7,"revenue":0.0,"subscribers_gained":0,"subscribers_lost":0,"net_subscribers":0},
      {"date":"","views":1,"revenue":0.0,"subscribers_gained":0,"subscribers_lost":0,"net_subscribers":0}])").dump());
  auto s = seen("/v2/reports");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["query"], json({{"ids", "channel==UC1"}, {"startDate", "2024-05-01"}, {"endDate", "2024-05-31"},
                                 {"metrics", "views,subscribersGained,subscribersLost"}, {"dimensions", "day"}, {"sort", "day"}}));
  EXPECT_TRUE(c.logged("[YouTube TimeSeries] STEP 1 SUCCESS! 3 points, 18 views"));
}

// Step 2 (channel==MINE) runs when step 1 either sums to 0 views or answers 403. Step 2's rows are
// returned even when all of them are zero.
TEST_F(TimeSeries, StepTwoAfterAnAllZeroOrRefusedStepOne) {
  struct Case {
    json step1;
    const char* line;
  } cases[] = {
      {report_rule({{"ids", "channel==UC1"}}, 200, rows_body(json::array({json::array({"2024-05-01", 0, 0, 0}), json::array({"2024-05-02", 0, 0, 0})}))),
       "[YouTube TimeSeries] STEP 1 returned 2 rows but 0 views"},
      {report_rule({{"ids", "channel==UC1"}}, 403, "forbidden"),
       "[YouTube TimeSeries] STEP 1 got 403 - channel==UC1 doesn't support dimensions=day"},
  };
  for (const auto& k : cases) {
    google_->reset();
    control("/__control/analytics/reset", json::object());
    rule(k.step1);
    rule(report_rule({{"ids", "channel==MINE"}}, 200, rows_body(json::array({json::array({"2024-05-01", 0, 0, 0})}))));
    auto c = call("youtube_get_time_series", range());
    ASSERT_TRUE(c.answer.ok()) << c.error();
    EXPECT_EQ(c.answer->size(), 1u);  // step 2 answers its rows even when all zero
    EXPECT_TRUE(c.logged(k.line)) << c.log;
    EXPECT_TRUE(c.logged("[YouTube TimeSeries] STEP 2 SUCCESS! 1 points, 0 views (using MINE)"));
    EXPECT_EQ(seen_values("/v2/reports", "ids"), (std::vector<std::string>{"channel==UC1", "channel==MINE"}));
  }
}

// The range 02-27..03-01 covers 4 days, leap day included. 02-27 gets the fake's default day
// answer. The 500 on 02-29 still yields a zero point and counts as one failure. The unreadable
// 03-01 yields no point and is counted neither way. The total is 1000 + 40 = 1040.
TEST_F(TimeSeries, DayByDayOverALeapDay) {
  no_by_day_reports();
  rule(report_rule({{"startDate", "2024-02-28"}}, 200, rows_body(json::array({json::array({40, 2, 1})}))));
  rule(report_rule({{"startDate", "2024-02-29"}}, 500, "day failed"));
  rule(report_rule({{"startDate", "2024-03-01"}}, 200, "not json"));
  auto c = call("youtube_get_time_series", range_of("2024-02-27", "2024-03-01"));
  ASSERT_TRUE(c.answer.ok()) << c.error();
  // Steps 1 and 2 come first; the days are asked side by side, so they arrive in any order.
  auto dates = seen_values("/v2/reports", "startDate");
  ASSERT_EQ(dates.size(), 6u);
  // The first two entries are steps 1 and 2, which also start on 2024-02-27. Only the day requests
  // after them are sorted.
  std::sort(dates.begin() + 2, dates.end());
  EXPECT_EQ(dates, (std::vector<std::string>{"2024-02-27", "2024-02-27", "2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01"}));
  auto day_requests = seen("/v2/reports");
  auto leap_eve = std::find_if(day_requests.begin() + 2, day_requests.end(),
                               [](const json& r) { return r["query"].value("startDate", "") == "2024-02-28"; });
  ASSERT_NE(leap_eve, day_requests.end());
  EXPECT_EQ((*leap_eve)["query"], json({{"ids", "channel==MINE"}, {"startDate", "2024-02-28"}, {"endDate", "2024-02-28"},
                                        {"metrics", "views,subscribersGained,subscribersLost"}}));
  // The default day answer of the fake holds 1000 views; the unreadable day gives no point.
  EXPECT_EQ(c.answer->dump(), json::parse(R"([
      {"date":"2024-02-27","views":1000,"revenue":0.0,"subscribers_gained":12,"subscribers_lost":3,"net_subscribers":9},
      {"date":"2024-02-28","views":40,"revenue":0.0,"subscribers_gained":2,"subscribers_lost":1,"net_subscribers":1},
      {"date":"2024-02-29","views":0,"revenue":0.0,"subscribers_gained":0,"subscribers_lost":0,"net_subscribers":0}])").dump());
  EXPECT_TRUE(c.logged("[YouTube TimeSeries MINE-DAY-BY-DAY] Fetching 4 days with channel==MINE..."));
  EXPECT_TRUE(c.logged("[YouTube TimeSeries MINE ERROR] Date: 2024-02-29 - Status: 500 Internal Server Error, Response: day failed"));
  EXPECT_TRUE(c.logged("[YouTube TimeSeries MINE-DAY-BY-DAY] Complete! 2 successes, 1 failures, 1040 total views"));
}

// The day count is end - start + 1, so an end one day before the start logs 0 days, and two days
// before logs -1. Both answer an empty list. The date checks run only after steps 1 and 2, which
// is why even the invalid dates show two reports.
TEST_F(TimeSeries, DayByDayDatesAndEmptyRanges) {
  struct Case {
    const char* start;
    const char* end;
    const char* error;      // empty: success with an empty list
    const char* count_line;
  } cases[] = {
      {"2024-05-02", "2024-05-01", "", "[YouTube TimeSeries MINE-DAY-BY-DAY] Fetching 0 days with channel==MINE..."},
      {"2024-05-03", "2024-05-01", "", "[YouTube TimeSeries MINE-DAY-BY-DAY] Fetching -1 days with channel==MINE..."},
      {"2024-02-30", "2024-03-01", "Invalid start date: input is out of range", ""},
      {"2024-05-01", "soon", "Invalid end date: input contains invalid characters", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.start);
    google_->reset();
    control("/__control/analytics/reset", json::object());
    no_by_day_reports();
    auto c = call("youtube_get_time_series", range_of(k.start, k.end));
    if (*k.error) {
      EXPECT_EQ(c.error(), k.error);
    } else {
      ASSERT_TRUE(c.answer.ok()) << c.error();
      EXPECT_EQ(*c.answer, json::array());
      EXPECT_TRUE(c.logged(k.count_line)) << c.log;
    }
    EXPECT_EQ(seen("/v2/reports").size(), 2u);  // steps 1 and 2 only
  }
}

// When no day can be read, the call fails with the failure of the last day, not the first. Each
// case shows four reports: two steps and two days.
TEST_F(TimeSeries, EveryDayFailingFailsWithTheLastDaysFailure) {
  struct Case {
    const char* name;
    json day_rule;
    std::string error_start;
  } cases[] = {
      {"dropped", {{"path", "/v2/reports"}, {"query", {{"ids", "channel==MINE"}, {"metrics", "views,subscribersGained,subscribersLost"}}}, {"drop", true}, {"times", 2}},
       "Network error: "},
      {"refused", report_rule({{"endDate", "2024-05-01"}}, 403, "first day"), ""},  // placeholder, replaced below
      {"unreadable", report_rule({{"ids", "channel==MINE"}}, 200, "<html>", -1), "Failed to parse time series: "},
  };
  // This case needs one rule per day: day one answers 500 and day two answers 429, and the
  // expected error is day two's.
  cases[1].day_rule = json::array({report_rule({{"startDate", "2024-05-01"}, {"endDate", "2024-05-01"}}, 500, "day one"),
                                   report_rule({{"startDate", "2024-05-02"}, {"endDate", "2024-05-02"}}, 429, "day two")});
  cases[1].error_start = "Time series API error (429 Too Many Requests): day two";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    google_->reset();
    control("/__control/analytics/reset", json::object());
    no_by_day_reports();
    rule(k.day_rule);
    auto c = call("youtube_get_time_series", range_of("2024-05-01", "2024-05-02"));
    EXPECT_EQ(c.error().rfind(k.error_start, 0), 0u) << c.error();
    EXPECT_EQ(seen("/v2/reports").size(), 4u);
  }
}

// A transport failure in step 1 fails the call at once. After step 1 answers 500, step 2 is tried,
// and a transport failure there also fails the call.
TEST_F(TimeSeries, TransportFailuresOfTheFirstTwoSteps) {
  rule({{"path", "/v2/reports"}, {"query", {{"ids", "channel==UC1"}}}, {"drop", true}});
  EXPECT_EQ(call("youtube_get_time_series", range()).error().rfind("Network error: ", 0), 0u);
  google_->reset();
  rule({{"path", "/v2/reports"}, {"query", {{"ids", "channel==MINE"}}}, {"drop", true}});
  rule(report_rule({{"ids", "channel==UC1"}}, 500, "x"));
  auto c = call("youtube_get_time_series", range());
  EXPECT_EQ(c.error().rfind("Network error: ", 0), 0u);
  EXPECT_TRUE(c.logged("[YouTube TimeSeries] STEP 2: Trying channel==MINE fallback"));
}

// At most 366 inclusive days are allowed. 2023-05-01..2024-04-30 is 366 days because it holds
// 2024-02-29, while 2023-05-01..2024-05-01 is 367. 2015..2024 is 3650 days plus the leap days of
// 2016, 2020 and 2024, giving 3653. A refused range sends no request.
TEST_F(TimeSeries, RefusesARangeLongerThanAYearBeforeAnyRequest) {
  struct Case {
    const char* start;
    const char* end;
    const char* error;  // empty: answered
  } cases[] = {
      {"2023-05-01", "2024-04-30", ""},  // 366 days with a leap day: the page's "1 year"
      {"2023-05-01", "2024-05-01",
       "Date range too long: 2023-05-01 to 2024-05-01 spans 367 days; the daily series covers at most 366 days"},
      {"2015-01-01", "2024-12-31",
       "Date range too long: 2015-01-01 to 2024-12-31 spans 3653 days; the daily series covers at most 366 days"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.end);
    google_->reset();
    control("/__control/analytics/reset", json::object());
    auto c = call("youtube_get_time_series", range_of(k.start, k.end));
    if (*k.error) {
      EXPECT_EQ(c.error(), k.error);
      EXPECT_TRUE(seen("/v2/reports").empty());
    } else {
      ASSERT_TRUE(c.answer.ok()) << c.error();
      EXPECT_EQ(c.answer->size(), 366u);
    }
  }
}

// With a 400 ms limit, a 1500 ms step 1 times out before step 2 is logged. 366 days at 100 ms
// each, with a bounded number in flight, cannot finish in time either. After the late answers
// settle, fewer than 100 reports show that no further days were dispatched.
TEST_F(TimeSeries, GivesUpAtItsTimeLimit) {
  commands::analytics::ScopedTimeSeriesTimeLimit limit(std::chrono::milliseconds(400));
  const std::string timed_out = "Time series took longer than 0.4 s: Google answered too slowly, try again later";
  struct Case {
    const char* what;
    json rules;
    const char* never_logged;
  } cases[] = {
      {"first step hangs", json::array({[] {
         json r = report_rule({{"ids", "channel==UC1"}}, 200, "{}");
         r["delay_ms"] = 1500;
         return r;
       }()}),
       "[YouTube TimeSeries] STEP 2: Trying channel==MINE fallback"},
      {"every day is slow",
       json::array({report_rule({{"dimensions", "day"}}, 200, R"({"kind":"youtubeAnalytics#resultTable"})", 2), [] {
                      json r = report_rule({{"ids", "channel==MINE"}}, 200, R"({"rows":[[1,0,0]]})", -1);
                      r["delay_ms"] = 100;
                      return r;
                    }()}),
       "[YouTube TimeSeries MINE-DAY-BY-DAY] Complete! 366 successes, 0 failures, 366 total views"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    google_->reset();
    control("/__control/analytics/reset", json::object());
    rule(k.rules);
    auto c = call("youtube_get_time_series", range_of("2024-01-01", "2024-12-31"));
    EXPECT_EQ(c.error(), timed_out);
    EXPECT_FALSE(c.logged(k.never_logged)) << c.log;
    settle();
    EXPECT_LT(seen("/v2/reports").size(), 100u);  // it stopped asking
  }
}

// A one-day report is a few hundred bytes: a day answering more than kTimeSeriesDayMaxBytes has its body
// dropped at the bound and reads as an unreadable answer (no point), so the days in flight never hold a
// hostile answer set.
TEST_F(TimeSeries, ADayAnsweringPastItsBoundReadsAsUnreadable) {
  no_by_day_reports();
  const std::string huge = "{\"rows\":[[1,0,0]],\"pad\":\"" + std::string(commands::analytics::kTimeSeriesDayMaxBytes, 'x') + "\"}";
  rule(report_rule({{"startDate", "2024-02-28"}}, 200, huge));
  auto c = call("youtube_get_time_series", range_of("2024-02-27", "2024-02-28"));
  ASSERT_TRUE(c.answer.ok()) << c.error();
  EXPECT_EQ(c.answer->dump(), json::parse(R"([
      {"date":"2024-02-27","views":1000,"revenue":0.0,"subscribers_gained":12,"subscribers_lost":3,"net_subscribers":9}])").dump());
  EXPECT_TRUE(c.logged("[YouTube TimeSeries MINE-DAY-BY-DAY] Complete! 1 successes, 0 failures, 1000 total views"));
}

// The 40 days run 05-01..05-31 and 06-01..06-09. Day i waits 30 + (40 - i) * 3 ms, so day 0 waits
// 150 ms and day 39 waits 33 ms, and answers arrive out of day order. Index 3 is 2024-05-04 and
// index 30 is 2024-05-31. The views are 0 + 1 + ... + 39 = 780, less 3 and 30, giving 747.
TEST_F(TimeSeries, DayByDayAsksABoundedNumberAtOnceAndAnswersInDayOrder) {
  no_by_day_reports();
  // Forty days, the earlier ones answering later, so that answers come back out of day order.
  std::vector<std::string> days;
  json rules = json::array();
  for (int i = 0; i < 40; ++i) {
    days.push_back(fmt::format("2024-05-{:02}", i + 1));
    if (i >= 31) days.back() = fmt::format("2024-06-{:02}", i - 30);
    json r = i == 3    ? report_rule({{"startDate", days.back()}}, 500, "early failure")
             : i == 30 ? report_rule({{"startDate", days.back()}}, 503, "late failure")
                       : report_rule({{"startDate", days.back()}}, 200, rows_body(json::array({json::array({i, 1, 0})})));
    r["delay_ms"] = 30 + (40 - i) * 3;
    rules.push_back(r);
  }
  rule(rules);
  auto c = call("youtube_get_time_series", range_of("2024-05-01", "2024-06-09"));
  ASSERT_TRUE(c.answer.ok()) << c.error();
  ASSERT_EQ(c.answer->size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ((*c.answer)[i]["date"], days[i]);
    EXPECT_EQ((*c.answer)[i]["views"], i == 3 || i == 30 ? 0 : i);
  }
  // The lambda returns the index of the line, or lines.size() when it is absent. That is why late
  // < size shows the late line was found and early < late shows the errors are logged in day
  // order.
  auto line = [&](const std::string& text) { return std::find(c.lines.begin(), c.lines.end(), text) - c.lines.begin(); };
  auto early = line("[YouTube TimeSeries MINE ERROR] Date: 2024-05-04 - Status: 500 Internal Server Error, Response: early failure");
  auto late = line("[YouTube TimeSeries MINE ERROR] Date: 2024-05-31 - Status: 503 Service Unavailable, Response: late failure");
  EXPECT_LT(early, late);
  EXPECT_LT(late, static_cast<long>(c.lines.size()));
  EXPECT_TRUE(c.logged("[YouTube TimeSeries MINE-DAY-BY-DAY] Complete! 38 successes, 2 failures, 747 total views"));
  // 42 reports means two steps plus each of the 40 days asked exactly once.
  EXPECT_EQ(seen("/v2/reports").size(), 42u);  // every day asked exactly once

  httplib::Client control_client(google_->origin());
  auto peak = control_client.Get("/__control/analytics/peak");
  ASSERT_TRUE(peak && peak->status == 200);
  // The fake records the peak number of report requests it held at the same time.
  int in_flight = json::parse(peak->body).value("reports_in_flight", 0);
  EXPECT_GT(in_flight, 1);  // days go out side by side...
  EXPECT_LE(in_flight, static_cast<int>(commands::analytics::kTimeSeriesDaysInFlight));  // ...a bounded number at a time
}

}  // namespace
