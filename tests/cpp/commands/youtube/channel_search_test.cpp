// Channel search and channel details against the fake backend: the requests it saw, the answers,
// the quota, and the error texts.
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "commands/youtube/channel_search.hpp"
#include "cpp/commands/research_fakes.hpp"

using core::json;

namespace {
// Adds nothing to testsupport::ResearchFakes; each test below runs on a fresh instance of that
// fixture.
class ChannelSearch : public testsupport::ResearchFakes {};
}  // namespace

// One search request, then one statistics request for all found ids, with the answers sorted by
// subscribers and then views; the expected quota of 103 is the search's 100 plus 3 for the
// statistics request that carried three ids.
TEST_F(ChannelSearch, SearchesThenCountsAndSortsByAudience) {
  auto r = call("search_channels", {{"query", "cat kitten"}, {"apiKey", "tok"}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 3u);
  // 9000 subscribers first; the two with 5000 by views (20 before 10).
  EXPECT_EQ((*r)[0]["id"], "UCcatsAlpha");
  EXPECT_EQ((*r)[1]["id"], "UCcatsBeta");
  EXPECT_EQ((*r)[2]["id"], "UCcatsGamma");
  EXPECT_EQ((*r)[0]["subscriber_count"], 9000);
  EXPECT_EQ((*r)[0]["view_count"], 120000);
  // Thumbnails point at the fake image server, so the expected URL is built from its origin rather
  // than a fixed host.
  EXPECT_EQ((*r)[0]["thumbnail"], images_->origin() + "/avatar/UCcatsAlpha.png?s=800");
  // The second channel's description comes back as an empty string, not null.
  EXPECT_EQ((*r)[1]["description"], "");

  auto search = seen("/api/youtube/search");
  ASSERT_EQ(search.size(), 1u);
  // The whole query map is compared, so an extra or renamed parameter fails; maxResults is sent as
  // the text 10.
  EXPECT_EQ(search[0]["query"], json({{"part", "snippet"}, {"type", "channel"}, {"q", "cat kitten"}, {"maxResults", "10"}}));
  // The apiKey argument travels as a bearer token in the Authorization header, not as a query
  // parameter.
  EXPECT_EQ(search[0]["headers"]["authorization"], "Bearer tok");
  auto stats = seen("/api/youtube/channels");
  ASSERT_EQ(stats.size(), 1u);
  // The found ids go in one comma-joined id parameter, so three channels cost one statistics
  // request.
  EXPECT_EQ(stats[0]["query"]["id"], "UCcatsAlpha,UCcatsBeta,UCcatsGamma");
  EXPECT_EQ(stats[0]["query"]["part"], "snippet,statistics");
  EXPECT_EQ(core::quota_usage(), 103u);
}

// The URL builders encode the caller's text but keep the separators they add themselves.
TEST_F(ChannelSearch, QueryTextIsPercentEncoded) {
  const std::string base = backend_->origin();
  // Spaces become %20 rather than +, and & becomes %26 so it cannot start a new parameter; the
  // leading space is kept, not trimmed.
  EXPECT_EQ(commands::channel_search_url(" cats & dogs"),
            base + "/api/youtube/search?part=snippet&type=channel&q=%20cats%20%26%20dogs&maxResults=10");
  // Non-ASCII text is encoded byte by byte from its UTF-8 form, giving %C3 then %A9.
  EXPECT_EQ(commands::channel_search_url("\xC3\xA9"),
            base + "/api/youtube/search?part=snippet&type=channel&q=%C3%A9&maxResults=10");
  // A leading @ selects the forHandle lookup and is dropped from the value; the dot passes
  // unencoded.
  EXPECT_EQ(commands::channel_lookup_url("@my.handle"),
            base + "/api/youtube/channels?part=snippet,statistics&forHandle=my.handle");
  // Each id is encoded on its own and then joined with literal commas, so the space in the second
  // id becomes %20 while the separators stay commas.
  EXPECT_EQ(commands::channel_statistics_url({"UCa", "UC b"}),
            base + "/api/youtube/channels?part=snippet,statistics&id=UCa,UC%20b");
  // The query reaches the backend whole, with its "&".
  ASSERT_TRUE(call("search_channels", {{"query", " cats & dogs"}, {"apiKey", "tok"}}).ok());
  // The recorded q is the decoded value, equal to the original text with its leading space.
  EXPECT_EQ(seen("/api/youtube/search").at(0)["query"]["q"], " cats & dogs");
}

// The blank check comes before the token check: a query of only white space answers an empty list
// even with no token, while any other query without a token fails; none of these reaches the
// backend or the quota.
TEST_F(ChannelSearch, BlankQueryAndMissingTokenSendNothing) {
  auto blank = call("search_channels", {{"query", " \t\xE3\x80\x80"}, {"apiKey", ""}});  // U+3000 is white space
  ASSERT_TRUE(blank.ok());
  EXPECT_EQ(*blank, json::array());
  EXPECT_EQ(error_of(call("search_channels", {{"query", "ab"}, {"apiKey", ""}})), "Not authenticated - please log in");
  EXPECT_EQ(error_of(call("get_channel_details", {{"channelId", "UCcatsAlpha"}, {"apiKey", ""}})),
            "Not authenticated - please log in");
  EXPECT_TRUE(backend_->requests().empty());
  EXPECT_EQ(core::quota_usage(), 0u);
}

// Each scripted failure on one relay path maps to its own error text, and the quota shows whether
// the search was charged before the outcome.
TEST_F(ChannelSearch, RelayFailuresBecomeTheirTexts) {
  struct Case {
    std::string path;
    int status;
    std::string body, expected;
    // Quota after the call: 0 when the search itself fails, 100 when the search succeeded and the
    // failure, or an empty outcome, came later.
    uint64_t quota;
  } cases[] = {
      {"/api/youtube/search", 401, "", "Session expired - please log in again", 0},
      {"/api/youtube/search", 401, R"({"error":"Token invalid"})", "Token invalid", 0},
      {"/api/youtube/search", 429, "", "Rate limited - too many requests", 0},
      {"/api/youtube/search", 500, "upstream down", "YouTube API error (500 Internal Server Error): upstream down", 0},
      {"/api/youtube/search", 200, "<html>busy</html>", "Failed to parse search response: error decoding response body", 0},
      {"/api/youtube/search", 200, R"({"items":[{"snippet":null}]})",
       "Failed to parse search response: error decoding response body", 0},  // item without `id`
      {"/api/youtube/search", 200, R"({"items":[],"items":[]})",
       "Failed to parse search response: error decoding response body", 0},
      {"/api/youtube/search", 200, R"({"items":[{"id":{"videoId":"v"}}]})", "<empty>", 100},
      {"/api/youtube/channels", 200,
       R"({"items":[{"id":"UCcatsAlpha","snippet":{"title":"t","description":"","thumbnails":{}}}]})",
       "Failed to parse channels response: error decoding response body", 100},  // no `statistics`
      {"/api/youtube/channels", 200,
       R"({"items":[{"id":"UCcatsAlpha","snippet":{"title":"t","description":"","thumbnails":{}},"statistics":{"viewCount":1200}}]})",
       "Failed to parse channels response: error decoding response body", 100},  // a count as a number
      {"/api/youtube/channels", 401, "", "Session expired - please log in again", 100},
  };
  for (const auto& c : cases) {
    // The backend log and the quota counter are reset per case, so the counts checked below belong
    // to this case alone.
    backend_->reset();
    core::reset_quota_counter();
    // Only the given path is scripted; the other path keeps the fake's own answers, which is how
    // the channels cases get past the search.
    backend_->script({{"method", "GET"}, {"path", c.path}, {"status", c.status}, {"body", c.body}});
    auto r = call("search_channels", {{"query", "cat"}, {"apiKey", "tok"}});
    // Renders both outcomes as one string: the error text, <empty> for an empty list, or the JSON
    // dump.
    std::string got = r.ok() ? (r->empty() ? "<empty>" : r->dump()) : r.error();
    EXPECT_EQ(got, c.expected) << c.path << " " << c.status << " " << c.body;
    EXPECT_EQ(core::quota_usage(), c.quota) << c.body;
  }
}

// A leading @ looks the channel up by handle, anything else by id; ids with other characters than
// letters, digits, _ and - are rejected before any request and cost nothing, while an unknown but
// well-formed id costs its one lookup before Channel not found.
TEST_F(ChannelSearch, DetailsByIdOrHandle) {
  struct Case {
    std::string channel, expected_id, query_key, query_value, error;
    uint64_t quota;
  } cases[] = {
      {"@catsdaily", "UCcatsAlpha", "forHandle", "catsdaily", "", 1},
      {"UCcatsAlpha", "UCcatsAlpha", "id", "UCcatsAlpha", "", 1},
      {"UCnobody", "", "id", "UCnobody", "Channel not found", 1},
      {" UCcatsAlpha", "", "", "", "Invalid channel id: only letters, digits, \"_\" and \"-\" are allowed", 0},
      {"UC1&id=UC2", "", "", "", "Invalid channel id: only letters, digits, \"_\" and \"-\" are allowed", 0},
  };
  for (const auto& c : cases) {
    backend_->reset();
    core::reset_quota_counter();
    auto r = call("get_channel_details", {{"channelId", c.channel}, {"apiKey", "tok"}});
    // error_of yields <ok> for a success, so an empty expected error is compared as <ok>.
    EXPECT_EQ(error_of(r), c.error.empty() ? "<ok>" : c.error) << c.channel;
    if (r.ok()) {
      EXPECT_EQ((*r)["id"], c.expected_id);
      // Both successful cases resolve to the same fake channel, so the same custom URL and
      // subscriber count hold for each.
      EXPECT_EQ((*r)["custom_url"], "@catsdaily");
      EXPECT_EQ((*r)["subscriber_count"], 9000);
    }
    auto lookups = seen("/api/youtube/channels");
    // An empty query_key marks the rejected ids, for which no lookup may be recorded.
    ASSERT_EQ(lookups.size(), c.query_key.empty() ? 0u : 1u) << c.channel;
    if (!lookups.empty()) EXPECT_EQ(lookups[0]["query"][c.query_key], c.query_value);
    EXPECT_EQ(core::quota_usage(), c.quota) << c.channel;
  }
}

// Of several items only the first is used; an empty thumbnails object gives an empty thumbnail,
// absent counts read as 0, the plus-signed count "+5" as 5, and an absent customUrl as null.
TEST_F(ChannelSearch, DetailsTakeTheFirstItemAndMapMissingParts) {
  backend_->script({{"path", "/api/youtube/channels"},
                    {"body", R"({"items":[
                      {"id":"UCone","snippet":{"title":"One","description":"d","thumbnails":{}},"statistics":{"viewCount":"+5"}},
                      {"id":"UCtwo","snippet":{"title":"Two","description":"","thumbnails":{}},"statistics":{}}]})"}});
  auto r = call("get_channel_details", {{"channelId", "UCone"}, {"apiKey", "tok"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, json({{"id", "UCone"}, {"title", "One"}, {"description", "d"}, {"thumbnail", ""},
                      {"subscriber_count", 0}, {"view_count", 5}, {"video_count", 0}, {"custom_url", nullptr}}));
}

// The real program in serve mode reaches the fake backend through QUORVANTIS_BACKEND_URL alone.
TEST_F(ChannelSearch, RealProgramUsesTheConfiguredBackend) {
  // The child gets an isolated app environment under the test's temporary directory, with the
  // backend variable pointed at the fake.
  auto env = testsupport::isolated_app_env(dir_.path() + "/app");
  env["QUORVANTIS_BACKEND_URL"] = backend_->origin();
  // Port 0 lets the program take any free port; the address it chose is read back from its first
  // output line.
  testsupport::ChildProcess app({QUORVANTIS_BIN, "--serve", "--port", "0"}, env);
  auto line = app.read_stdout_line();
  // If no line arrives, the child's stderr is shown to explain why.
  ASSERT_TRUE(line) << app.stderr_text();
  std::smatch m;
  // Captures the port and the hexadecimal session token from the printed URL fragment.
  ASSERT_TRUE(std::regex_search(*line, m, std::regex(R"(127\.0\.0\.1:(\d+)/#token=([0-9a-f]+))"))) << *line;
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  // Commands are posted to /ipc/<name> with the printed token as a bearer token, and the JSON body
  // carries the same arguments that call() takes.
  auto res = client.Post("/ipc/search_channels", {{"Authorization", "Bearer " + m[2].str()}},
                         json({{"query", "dog"}, {"apiKey", "tok"}}).dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(json::parse(res->body).at(0)["id"], "UCdogsDelta");
  // The one recorded search shows that the child reached this fake backend and no other host.
  EXPECT_EQ(seen("/api/youtube/search").size(), 1u);
}
