// What the analytics commands share: form encoding, report reading by cell position, status texts,
// excerpts, record writing, the duration reader and the refusal of a token that cannot be a header.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "commands/youtube_analytics/analytics_reports.hpp"
#include "common/fake_server.hpp"
#include "core/config.hpp"
#include "support/scoped_env_vars.hpp"

using namespace commands::analytics;

TEST(AnalyticsDuration, ReadsHoursMinutesSecondsAndDropsTheRest) {
  struct Case {
    const char* text;
    double seconds;
  } cases[] = {
      {"PT1M5S", 65.0}, {"PT1H2M3S", 3723.0}, {"PT45S", 45.0}, {"PT0S", 0.0},  {"PTPT30S", 30.0},
      {"P1DT2H", 7200.0}, {"P1D", 0.0},     {"PT1.5S", 5.0}, {"PT5", 0.0},    {"pt1m", 0.0},
      {"", 0.0},          {"PT", 0.0},      {"PT10M", 600.0},
  };
  for (const auto& c : cases) EXPECT_EQ(iso8601_duration_seconds(c.text), c.seconds) << c.text;
}

// integer_cell accepts only JSON integers that fit int64. 12.0, 1e3, "12", null, true, a position
// past the end, and 18446744073709551615 all read 0, while 9223372036854775807 reads exactly.
// number_cell accepts any JSON number as a double, so 1e3 gives 1000.0, but text and null still
// give 0.0.
TEST(AnalyticsCells, IntegerAndNumberReadings) {
  const Row row = json::parse(R"([12, 12.0, -3, "12", 18446744073709551615, 1e3, 0.5, null, true, 9223372036854775807])")
                      .get<Row>();
  struct Case {
    size_t pos;
    int64_t integer;
    double number;
  } cases[] = {
      {0, 12, 12.0},    {1, 0, 12.0},     {2, -3, -3.0},  {3, 0, 0.0},
      {4, 0, 18446744073709551615.0},     {5, 0, 1000.0}, {6, 0, 0.5},
      {7, 0, 0.0},      {8, 0, 0.0},      {9, std::numeric_limits<int64_t>::max(), 9223372036854775807.0},
      {10, 0, 0.0},  // past the end of the row
  };
  for (const auto& c : cases) {
    EXPECT_EQ(integer_cell(row, c.pos), c.integer) << c.pos;
    EXPECT_EQ(number_cell(row, c.pos), c.number) << c.pos;
  }
  // text_cell answers only for string cells. A number or a position past the end gives nullopt.
  EXPECT_EQ(text_cell(row, 3), std::optional<std::string>("12"));
  EXPECT_EQ(text_cell(row, 0), std::nullopt);
  EXPECT_EQ(text_cell(row, 10), std::nullopt);
}

// A space becomes '+' and multi-byte UTF-8 is percent-encoded byte by byte with uppercase hex.
// '*', '-', '.' and '_' pass through, but '~', '/', '+' and '&' are encoded. form_encode_pairs
// joins the pairs with '&' in the order given, without sorting them.
TEST(AnalyticsQuery, FormEncodesPairsInOrder) {
  EXPECT_EQ(form_encode("channel==UC1"), "channel%3D%3DUC1");
  EXPECT_EQ(form_encode("views,likes"), "views%2Clikes");
  EXPECT_EQ(form_encode("a b"), "a+b");
  EXPECT_EQ(form_encode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(form_encode("*-._~/+&"), "*-._%7E%2F%2B%26");
  EXPECT_EQ(form_encode_pairs({{"ids", "channel==MINE"}, {"sort", "-views"}, {"filters", "video==a;x==b"}}),
            "ids=channel%3D%3DMINE&sort=-views&filters=video%3D%3Da%3Bx%3D%3Db");
}

// A body reads as a report when it has a resultTable kind, columnHeaders or a rows key. Missing or
// null rows give 0 rows, and the inner "rows" of "extra" is ignored. Duplicate keys, text after
// the JSON, a rows value that is not an array of arrays, a top-level array, or an object with none
// of those markers are refused. Trailing whitespace is accepted.
TEST(AnalyticsResponseReading, RowsOptionalAndStrict) {
  struct Case {
    const char* body;
    bool readable;
    size_t rows;
    const char* error_part;
  } cases[] = {
      {R"({"kind":"youtubeAnalytics#resultTable","columnHeaders":[{"name":"views"}]})", true, 0, ""},
      {R"({"rows":null})", true, 0, ""},
      {R"({"rows":[]})", true, 0, ""},
      {R"({"rows":[[1,2],[]],"extra":{"rows":1}})", true, 2, ""},
      {R"({"rows":[[1]],"rows":[[2]]})", false, 0, "duplicate field `rows`"},
      {R"({"rows":[[1]]} trailing)", false, 0, "parse error"},
      {"{\"rows\":[[1]]}\n  ", true, 1, ""},
      {R"({"rows":[1,2]})", false, 0, "expected a sequence"},
      {R"({"rows":{"a":[1]}})", false, 0, "expected a sequence"},
      {R"([[1]])", false, 0, "expected struct AnalyticsResponse"},
      {R"({"kind":"youtubeAnalytics#resultTable"})", true, 0, ""},
      {R"({"columnHeaders":[]})", true, 0, ""},
      {R"({"ok":true})", false, 0, "not a report"},
      {R"({})", false, 0, "not a report"},
      {R"({"kind":"youtube#videoListResponse","items":[]})", false, 0, "not a report"},
      {"", false, 0, "parse error"},
  };
  for (const auto& c : cases) {
    auto r = parse_analytics_response(c.body);
    ASSERT_EQ(r.ok(), c.readable) << c.body;
    if (r.ok()) EXPECT_EQ(r->rows.size(), c.rows) << c.body;
    else EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.body << " -> " << r.error();
  }
  EXPECT_TRUE(first_row(AnalyticsResponse{}).empty());
}

// Only 200 to 299 count as success, so redirects and 304 do not. A code with no known reason still
// gets a text.
TEST(AnalyticsStatus, SuccessRangeAndTexts) {
  EXPECT_TRUE(is_success_status(200));
  EXPECT_TRUE(is_success_status(299));
  EXPECT_FALSE(is_success_status(300));
  EXPECT_FALSE(is_success_status(304));
  EXPECT_FALSE(is_success_status(199));
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(403), "403 Forbidden");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

// excerpt_bytes never returns part of a character. A limit of 200 falls inside the three-byte
// character at bytes 199 to 201, so the excerpt stops at 198 bytes. excerpt_chars counts
// characters instead: 198 'a's, the three-byte character and one 'b' make its 200.
TEST(AnalyticsExcerpt, EndsBeforeACharacterThatTheLimitSplits) {
  // Bytes 199 to 201 (counting from 1) form one three-byte character.
  const std::string body = std::string(198, 'a') + "\xE2\x82\xAC" + std::string(100, 'b');
  EXPECT_EQ(excerpt_bytes(body, 200), std::string(198, 'a'));
  EXPECT_EQ(excerpt_bytes(body, 201), body.substr(0, 201));
  EXPECT_EQ(excerpt_bytes("short", 200), "short");
  EXPECT_EQ(excerpt_chars(std::string(198, 'a') + "\xE2\x82\xAC" "bc", 200), std::string(198, 'a') + "\xE2\x82\xAC" "b");
}

// to_json writes keys in field order. Doubles stay doubles even when whole (45.0, 0.0), and NaN or
// infinity is written as null.
TEST(AnalyticsRecords, WrittenInFieldOrderWithFloatsAsFloats) {
  ChannelAnalytics a;
  a.views = 7;
  a.average_view_duration = 45.0;
  a.watch_time_minutes = std::nan("");
  a.avg_video_duration = 52.5;
  EXPECT_EQ(a.to_json().dump(),
            R"({"views":7,"watch_time_minutes":null,"average_view_duration":45.0,"average_view_percentage":0.0,)"
            R"("subscribers_gained":0,"subscribers_lost":0,"estimated_revenue":0.0,"engaged_views":0,)"
            R"("avg_video_duration":52.5,"shorts_feed_impressions":0,"shorts_engaged_views":0})");
  EXPECT_EQ((TimeSeriesPoint{"2024-05-01", 3, 0.0, 5, 8, -3}.to_json().dump()),
            R"({"date":"2024-05-01","views":3,"revenue":0.0,"subscribers_gained":5,"subscribers_lost":8,"net_subscribers":-3})");
  RealtimeViews realtime;
  realtime.hourly_views.push_back({"2024-05-10 07:00", 4});
  realtime.hourly_engaged_views = realtime.hourly_views;
  EXPECT_EQ(realtime.to_json().dump(), R"({"hourly_views":[{"hour":"2024-05-10 07:00","views":4}],)"
                                       R"("hourly_engaged_views":[{"hour":"2024-05-10 07:00","views":4}]})");
  VideoDetailedStats v;
  v.video_id = "v1";
  v.estimated_revenue = std::numeric_limits<double>::infinity();
  v.traffic_sources.push_back({"SHORTS", "Shorts", 80, 80.0});
  auto keys = [](const json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
    return k;
  };
  EXPECT_EQ(keys(v.to_json()), (std::vector<std::string>{"video_id", "title", "thumbnail", "views", "engaged_views",
                                                         "estimated_revenue", "average_view_duration", "video_duration",
                                                         "watch_time_minutes", "traffic_sources",
                                                         "shorts_feed_impressions", "shorts_engaged_views",
                                                         "is_data_settled", "published_at"}));
  EXPECT_NE(v.to_json().dump().find(R"("estimated_revenue":null)"), std::string::npos);
  EXPECT_NE(v.to_json().dump().find(R"("traffic_sources":[{"source_type":"SHORTS","display_name":"Shorts","views":80,"percentage":80.0}])"),
            std::string::npos);
}

// Requests against a loopback server standing in for Google's API host.
class AnalyticsSending : public ::testing::Test {
 protected:
  // The route records each request target under the lock, because the handler runs on the server's
  // thread. The environment variable points the Google API URL at the loopback server, and
  // reload_service_config is needed so the new URL is read.
  void SetUp() override {
    server_.http().Get("/v2/reports", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      targets_.push_back(req.target);
      res.set_content(R"({"rows":[[1]]})", "application/json");
    });
    server_.start();
    env_ = std::make_unique<testsupport::ScopedEnvVars>(
        std::map<std::string, std::optional<std::string>>{{"QUORVANTIS_GOOGLE_API_URL", server_.origin()}});
    core::reload_service_config();
  }
  // The environment is restored before the reload, so later tests read the original Google API URL
  // again.
  void TearDown() override {
    env_.reset();
    core::reload_service_config();
  }
  std::vector<std::string> targets() {
    std::lock_guard lock(mu_);
    return targets_;
  }

  fakes::FakeServer server_;
  std::unique_ptr<testsupport::ScopedEnvVars> env_;
  std::mutex mu_;
  std::vector<std::string> targets_;
};

// get_with_token sends a GET with the pairs form-encoded in the given order, an Authorization
// Bearer header and an empty body.
TEST_F(AnalyticsSending, SendsThePairsInOrderWithTheBearerHeaderOnly) {
  auto answer = get_with_token(reports_endpoint(), {{"ids", "channel==UC1"}, {"metrics", "views,likes"}}, "tok-1");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"rows":[[1]]})");
  EXPECT_EQ(targets(), std::vector<std::string>{"/v2/reports?ids=channel%3D%3DUC1&metrics=views%2Clikes"});
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers["authorization"], "Bearer tok-1");
  EXPECT_EQ(seen[0].body, "");
}

// A CR LF, a NUL or a DEL in the token makes the call fail before sending. The error text never
// contains the token, and the server sees no request at all.
TEST_F(AnalyticsSending, ATokenThatCannotBeAHeaderValueIsATransportFailureWithNothingSent) {
  // The explicit length 10 keeps the NUL and the trailing 'x'; without it the string would end at
  // the NUL.
  for (const std::string& token :
       std::vector<std::string>{"Q9secret\r\nX-Injected: 1", std::string("Q9secret\0x", 10), "Q9secret\x7f"}) {
    auto answer = get_with_token(reports_endpoint(), {{"ids", "channel==MINE"}}, token);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().find("Q9secret"), std::string::npos) << "the token must not show: " << answer.error();
  }
  EXPECT_TRUE(server_.requests().empty());
}
