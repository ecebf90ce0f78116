// Refresh and verification against the Google fake.
#include <gtest/gtest.h>

#include "commands/youtube_oauth/token_refresh.hpp"
#include "cpp/commands/google_fake_env.hpp"

using namespace commands::youtube_oauth;
using testsupport::GoogleFakeEnv;
using testsupport::reply;

namespace {
// 2023-11-14 22:13:20.900 UTC
const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000900));
}

// Refreshes with the fake's own refresh token and checks the whole answer. Worked expiry: kNow is
// 1700000000900 ms, the 900 ms are dropped rather than rounded up, and the fake's lifetime of 3599
// s is added, giving 1700003599.
TEST(TokenRefresh, AnswersTheCallersRefreshTokenAndWholeSecondExpiry) {
  GoogleFakeEnv google;
  std::string rt = google.refresh_token();
  auto fresh = youtube_oauth_refresh(rt, google.client_id(), google.client_secret(), kNow);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(fresh->refresh_token, rt);
  EXPECT_EQ(fresh->expires_at, 1700000000 + 3599);
  // The new access token must be one the fake has issued, so the fake's other endpoints will
  // accept it.
  EXPECT_EQ(google.state().access_tokens.count(fresh->access_token), 1u);
  // The JSON form keeps the order access_token, refresh_token, expires_at, with the expiry written
  // as a plain integer.
  EXPECT_EQ(fresh->to_json().dump(), R"({"access_token":")" + fresh->access_token + R"(","refresh_token":")" + rt +
                                         R"(","expires_at":1700003599})");
  // The form is URL-encoded in the order client_id, client_secret, refresh_token, grant_type. The
  // fake's refresh token has slashes at indexes 1 and 2, which are sent as %2F%2F, so the expected
  // text is built around them.
  auto form = google.requests("/token").at(0).body;
  EXPECT_EQ(form, "client_id=test-client-id.apps.googleusercontent.com&client_secret=test-client-secret&refresh_token=" +
                      rt.substr(0, 1) + "%2F%2F" + rt.substr(3) + "&grant_type=refresh_token");

  // Each case scripts one /token reply. An empty expect means success with expires_at; otherwise
  // the error must start with expect. The cases show three things: the caller's refresh token is
  // kept even when the reply carries a new one; a negative expires_in is added as is (1700000000 -
  // 5 = 1699999995); a missing expires_in or a duplicate key is a parse failure.
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string expect;  // error prefix; empty: success with the expiry below
    int64_t expires_at = 0;
  } cases[] = {
      {"new refresh token in reply", 200, R"({"access_token":"A","refresh_token":"NEW","expires_in":60})", "",
       1700000060},
      {"negative lifetime", 200, R"({"access_token":"A","expires_in":-5})", "", 1699999995},
      {"no expires_in", 200, R"({"access_token":"A"})", "Failed to parse token response: missing field `expires_in`"},
      {"duplicate key", 200, R"({"access_token":"A","access_token":"B","expires_in":1})",
       "Failed to parse token response: "},
      {"refused", 400, R"({"error":"invalid_grant"})", R"(Token refresh failed: {"error":"invalid_grant"})"},
  };
  for (const auto& c : cases) {
    // The scripted reply answers the refresh that follows, so each case sees only its own reply.
    google.script(reply("POST", "/token", c.status, c.body));
    auto r = youtube_oauth_refresh("caller-rt", google.client_id(), google.client_secret(), kNow);
    if (c.expect.empty()) {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      EXPECT_EQ(r->refresh_token, "caller-rt") << c.what;
      EXPECT_EQ(r->expires_at, c.expires_at) << c.what;
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      // rfind with position 0 can only match at the start, so this checks that the error starts
      // with the expected text.
      EXPECT_EQ(r.error().rfind(c.expect, 0), 0u) << c.what << ": " << r.error();
    }
  }
  // An empty client secret is refused before any request is sent, so the count of /token requests
  // stays where it was.
  size_t sent = google.requests("/token").size();
  auto missing = youtube_oauth_refresh(rt, google.client_id(), std::string(""), kNow);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(google.requests("/token").size(), sent);
}

// An endpoint that reflects its request, or answers a huge page: the error text quotes nothing of a
// body that is not a JSON refusal, and neither it nor the log holds the client secret or the refresh
// token. (token_reflection_test.cpp has the forms a reflection takes.)
TEST(TokenRefresh, ARefusalQuotesNothingOfAPageWithTheRequestsSecrets) {
  // The refresh token contains slashes, so its URL-encoded form differs from the raw one and both
  // can be searched for.
  GoogleFakeEnv google;
  const std::string rt = "1//0gRefresh-Token_42";
  // With echo set, the fake sends back the request it received, so this page would carry the form
  // holding the client secret and the refresh token.
  auto echo = reply("POST", "/token", 400, "You sent: ", "text/plain");
  echo.echo = true;
  // The same reflection inside a 64 KiB body: a large text page must not be quoted either.
  auto huge = reply("POST", "/token", 400, std::string(64 * 1024, 'x'), "text/plain");
  huge.echo = true;
  struct Case {
    const char* what;
    fakes::ScriptedReply script;
    std::string error;
  } cases[] = {
      {"echo", echo, "Token refresh failed: 400 Bad Request"},
      {"64 KiB page", huge, "Token refresh failed: 400 Bad Request"},
  };
  for (const auto& c : cases) {
    google.script(c.script);
    // stderr is captured around the call so the log can be searched for the same secrets as the
    // error.
    testing::internal::CaptureStderr();
    auto r = youtube_oauth_refresh(rt, google.client_id(), google.client_secret(), kNow);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok()) << c.what;
    // A refusal whose body is not JSON is reported by its status line alone.
    EXPECT_EQ(r.error(), c.error) << c.what;
    // The refresh token is looked for both raw and in the %2F form it takes in the request body.
    for (const std::string& secret : {google.client_secret(), rt, std::string("1%2F%2F0gRefresh-Token_42")}) {
      EXPECT_EQ(r.error().find(secret), std::string::npos) << c.what;
      EXPECT_EQ(log.find(secret), std::string::npos) << c.what;
    }
  }
}

// Verifies the fake's access token against an expected channel id, then changes one reply per
// case.
TEST(TokenVerify, ReportsAccountChannelAndFailures) {
  GoogleFakeEnv google;
  std::string token = google.access_token();
  auto ok = youtube_verify_token(token, "UCownMain000000000000001");
  EXPECT_EQ(ok.to_json().dump(),
            R"({"google_email":"owner@example.com","google_name":"Channel Owner",)"
            R"("youtube_channel_id":"UCownMain000000000000001","youtube_channel_title":"Own Main","error":null})");
  // The channel lookup asks for the snippet and statistics of the token's own channel, with the
  // comma sent as %2C.
  EXPECT_EQ(google.requests("/youtube/v3/channels").at(0).raw_query, "part=snippet%2Cstatistics&mine=true");

  // Each case scripts its replies before the call and states the expected email, channel id and
  // error. A failing user-info call leaves the email empty but is not an error. Channel ids are
  // compared with letter case. A reply without items gives no channel and no error. A refusal or
  // an unreadable body becomes an error, while the email already read is kept.
  struct Case {
    const char* what;
    std::vector<fakes::ScriptedReply> scripts;
    std::string expected;
    std::optional<std::string> email, channel, error;
  } cases[] = {
      {"user-info fails", {reply("GET", "/oauth2/v2/userinfo", 500, "{}")}, "UCownMain000000000000001", std::nullopt,
       "UCownMain000000000000001", std::nullopt},
      {"letter case differs", {}, "ucownmain000000000000001", "owner@example.com", "UCownMain000000000000001",
       "TOKEN MISMATCH! Token returns channel UCownMain000000000000001 but expected ucownmain000000000000001"},
      {"second channel expected", {}, "UCownBrand00000000000002", "owner@example.com", "UCownMain000000000000001",
       "TOKEN MISMATCH! Token returns channel UCownMain000000000000001 but expected UCownBrand00000000000002"},
      {"no channel", {reply("GET", "/youtube/v3/channels", 200, R"({"kind":"youtube#channelListResponse"})")}, "UCx",
       "owner@example.com", std::nullopt, std::nullopt},
      {"channels refused", {reply("GET", "/youtube/v3/channels", 401, R"({"error":{}})")}, "UCx", "owner@example.com",
       std::nullopt, "Failed to verify channel: 401 Unauthorized"},
      {"channels answer an HTML page", {reply("GET", "/youtube/v3/channels", 200, "<html>Sign in</html>", "text/html")},
       "UCx", "owner@example.com", std::nullopt, "Failed to parse channel response: "},
      {"channels answer garbage", {reply("GET", "/youtube/v3/channels", 200, "{\"items\":[")}, "UCx",
       "owner@example.com", std::nullopt, "Failed to parse channel response: "},
  };
  for (const auto& c : cases) {
    for (const auto& s : c.scripts) google.server().script(s);
    auto v = youtube_verify_token(token, c.expected);
    EXPECT_EQ(v.google_email, c.email) << c.what;
    EXPECT_EQ(v.youtube_channel_id, c.channel) << c.what;
    // A parse failure carries the reader's description after the expected start.
    if (c.error && c.error->back() == ' ') {
      ASSERT_TRUE(v.error) << c.what;
      EXPECT_EQ(v.error->rfind(*c.error, 0), 0u) << *v.error;
      EXPECT_GT(v.error->size(), c.error->size()) << c.what;
    } else {
      // Other cases compare the whole optional, so both an unexpected error and a missing one
      // fail.
      EXPECT_EQ(v.error, c.error) << c.what;
    }
  }
  // With the server stopped, the network failure is reported under the same prefix as a refused
  // channel lookup.
  google.server().stop();
  auto offline = youtube_verify_token(token, "UCx");
  ASSERT_TRUE(offline.error);
  EXPECT_EQ(offline.error->rfind("Failed to verify channel: ", 0), 0u);
}
