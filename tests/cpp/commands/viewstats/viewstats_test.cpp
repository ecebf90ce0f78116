// All-time view history through the fake backend: the request, the camelCase answer, strict reading
// and the error texts.
#include <gtest/gtest.h>

#include "commands/viewstats/viewstats.hpp"
#include "cpp/commands/research_fakes.hpp"

using core::json;

namespace {
class ViewStats : public testsupport::ResearchFakes {};
}  // namespace

// The fake backend returns five days. The last one is checked whole, including the `isToday` flag.
TEST_F(ViewStats, AnswersTheServiceDaysInCamelCase) {
  auto r = call("get_viewstats_all_time", {{"channelName", "catsdaily"}, {"authToken", "tok"}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 5u);
  EXPECT_EQ((*r)[4], json({{"date", "2025-03-05T00:00:00.000Z"}, {"subscriberCount", 8150}, {"subscriberCountDelta", 50},
                           {"viewCount", 130000}, {"viewCountDelta", 10000}, {"videoCount", 305},
                           {"videoCountDelta", 1}, {"isToday", true}}));
  auto req = seen("/api/viewstats/channel-stats-alltime");
  ASSERT_EQ(req.size(), 1u);
  // Only `channelName` goes in the query string. The token travels in the authorization header.
  EXPECT_EQ(req[0]["query"], json({{"channelName", "catsdaily"}}));
  EXPECT_EQ(req[0]["headers"]["authorization"], "Bearer tok");
  // Calling the all-time view history endpoint adds nothing to the quota counter.
  EXPECT_EQ(core::quota_usage(), 0u);

  // `viewstats_url` percent-encodes the name. Spaces become "%20", while "." and "-" stay as they
  // are. The two UTF-8 bytes of "é" become "%C3%A9".
  const std::string base = backend_->origin() + "/api/viewstats/channel-stats-alltime?channelName=";
  EXPECT_EQ(commands::viewstats_url(" abc "), base + "%20abc%20");
  EXPECT_EQ(commands::viewstats_url("my.channel-tv"), base + "my.channel-tv");
  EXPECT_EQ(commands::viewstats_url("\xC3\xA9"), base + "%C3%A9");
}

// Missing or null "data" gives an empty list. Missing fields become null, and extra fields such as
// "channelId" are dropped. A fraction, an exponent, 9223372036854775808 (one past the largest
// 64-bit signed integer), a repeated key or a non-JSON body all fail with the same parse text.
TEST_F(ViewStats, RepliesAndFailures) {
  const std::string parse_error = "Failed to parse ViewStats response: error decoding response body";
  struct Case {
    int status;
    std::string body, expected;
  } cases[] = {
      {200, "{}", "[]"},
      {200, R"({"data":null})", "[]"},
      {200, R"({"data":[{}]})",
       R"([{"date":null,"subscriberCount":null,"subscriberCountDelta":null,"viewCount":null,"viewCountDelta":null,"videoCount":null,"videoCountDelta":null,"isToday":null}])"},
      {200, R"({"data":[{"date":"d","channelId":"x","viewCount":-3}]})",
       R"([{"date":"d","subscriberCount":null,"subscriberCountDelta":null,"viewCount":-3,"viewCountDelta":null,"videoCount":null,"videoCountDelta":null,"isToday":null}])"},
      {200, R"({"data":[{"date":"2024-01-01","viewCount":1.5}]})", parse_error},
      {200, R"({"data":[{"viewCount":1e3}]})", parse_error},
      {200, R"({"data":[{"viewCount":9223372036854775808}]})", parse_error},
      {200, R"({"data":[{"viewCount":1,"viewCount":2}]})", parse_error},
      {200, "upstream says hi", parse_error},
      {500, R"({"error":"Upstream unavailable"})", "Upstream unavailable"},
      {401, R"({"error":"Token invalid"})", "Token invalid"},
      {401, "<html>login</html>", "Session expired - please log in again"},
      {429, "", "Rate limited - please try again later"},
      {404, "not found", "ViewStats API error (404 Not Found): not found"},
      {502, "", "ViewStats API error (502 Bad Gateway): "},
      {500, R"({"error":""})", ""},
      {500, R"({"error":5})", R"(ViewStats API error (500 Internal Server Error): {"error":5})"},
  };
  for (const auto& c : cases) {
    // `reset` clears the recorded requests and the previous script, so each case sees only its own
    // reply.
    backend_->reset();
    backend_->script({{"path", "/api/viewstats/channel-stats-alltime"}, {"status", c.status}, {"body", c.body}});
    auto r = call("get_viewstats_all_time", {{"channelName", "catsdaily"}, {"authToken", "tok"}});
    EXPECT_EQ(r.ok() ? r->dump() : r.error(), c.expected) << c.status << " " << c.body;
  }
}

TEST_F(ViewStats, BlankNameSendsNothingEmptyTokenIsSent) {
  // A name that is blank after trimming is refused before any request goes out.
  EXPECT_EQ(error_of(call("get_viewstats_all_time", {{"channelName", "   "}, {"authToken", "tok"}})),
            "Channel name is required");
  EXPECT_TRUE(backend_->requests().empty());
  // The fake refuses an empty bearer token with 401 and no error text.
  EXPECT_EQ(error_of(call("get_viewstats_all_time", {{"channelName", "catsdaily"}, {"authToken", ""}})),
            "Session expired - please log in again");
  // "Bearer " goes out; the trailing blank is not part of a header value on the receiving side.
  EXPECT_EQ(seen("/api/viewstats/channel-stats-alltime").at(0)["headers"]["authorization"], "Bearer");
}
