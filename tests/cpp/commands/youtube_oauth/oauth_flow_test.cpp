// The connect flow against the Google fake: credentials, the consent address, the loopback listener,
// the exchange and its error table, and what reaches the log.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "core/json.hpp"
#include "commands/registry.hpp"
#include "commands/youtube_oauth/loopback_listener.hpp"
#include "commands/youtube_oauth/oauth_common.hpp"
#include "commands/youtube_oauth/oauth_flow.hpp"
#include "cpp/commands/google_fake_env.hpp"
#include "core/url.hpp"
#include "support/raw_connection.hpp"

using namespace commands::youtube_oauth;
using testsupport::GoogleFakeEnv;
using testsupport::reply;

namespace {
// Exact text that both start and exchange return when a needed credential is absent or empty.
const std::string kCredentialsText =
    "Google OAuth credentials not configured. Please add your Client ID and Client Secret in Settings > API Keys.";
// Text for an invalid_grant reply, and for an exchange when no connect flow is open.
const std::string kExpiredText =
    "The authorization code has expired or was already used. Please try again with a new code.";

// Returns the value still percent-encoded, taken from the first "key=" that follows '?' or '&', or
// "<absent>". The key goes into the regex unescaped, so the keys used here are plain words.
std::string query_param(const std::string& url, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(url, m, std::regex("[?&]" + key + "=([^&]*)"))) return "<absent>";
  return m[1];
}

// Decodes redirect_uri, cuts the fixed loopback prefix and parses the rest. A redirect to the
// loopback address with port 5000 yields 5000.
int port_of(const std::string& auth_url) {
  return std::stoi(core::percent_decode(query_param(auth_url, "redirect_uri")).substr(std::string("http://127.0.0.1:").size()));
}

// The 2 s connect timeout makes a closed port fail quickly. A non-empty host replaces the Host
// header, so tests can send foreign or rebinding hosts.
httplib::Result get_listener(int port, const std::string& target, const std::string& host = "") {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(2);
  httplib::Headers h;
  if (!host.empty()) h.emplace("Host", host);
  return c.Get(target, h);
}

// The listener closes from its own thread: wait (bounded) until connections are refused.
bool listener_closes(int port) {
  for (int i = 0; i < 500; ++i) {
    // Only a transport failure counts as closed. Any HTTP answer, even a 400, means the listener
    // is still up.
    if (!get_listener(port, "/?state=x")) return true;
    // At most 500 tries 10 ms apart, about five seconds of waiting in all.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Walks the consent page and the listener as a browser would; answers the code the page shows.
std::string approve_in_browser(const std::string& auth_url) {
  // Searching from index 8 skips the scheme's "//", so the first slash found ends the origin.
  httplib::Client google(auth_url.substr(0, auth_url.find('/', 8)));
  auto consent = google.Get(auth_url.substr(auth_url.find('/', 8)));
  EXPECT_TRUE(consent && consent->status == 302);
  std::string location = consent->get_header_value("Location");
  // Only the query string of the consent redirect is replayed, sent to the port named in the
  // consent address.
  auto page = get_listener(port_of(auth_url), "/" + location.substr(location.find('?')));
  EXPECT_TRUE(page && page->status == 200);
  std::smatch m;
  EXPECT_TRUE(std::regex_search(page->body, m, std::regex("<code[^>]*>([^<]*)</code>"))) << page->body;
  // Empty if the page had no code element. The caller's non-empty check catches that.
  return m[1];
}

// Freezes the monotonic time the listener reads, so a test moves expiry forward by hand.
// Wall-clock time stays real and sleeps return at once. It registers itself with the listener
// while it lives.
struct ClockOverride : core::Clock {
  std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point monotonic_now() const override { return at; }
  void sleep_for(std::chrono::milliseconds) const override {}
  ClockOverride() { set_loopback_listener_clock(this); }
  ~ClockOverride() override { set_loopback_listener_clock(nullptr); }
};
}  // namespace

class OAuthFlow : public ::testing::Test {
 protected:
  // Every listener a test opened has ended, its threads out of the HTTP library, before the next test
  // (and before the program's exit destroys the library's static objects).
  void TearDown() override {
    // Closes a listener the test left open, then waits up to 30 s for every closed one to finish.
    close_loopback_listener();
    EXPECT_TRUE(loopback_listeners_ended(std::chrono::seconds(30))) << "a closed listener is still running";
  }
  GoogleFakeEnv google;
};

TEST_F(OAuthFlow, StartChecksOnlyTheClientIdAndExchangeChecksBoth) {
  struct Case {
    std::optional<std::string> id, secret;
    // exchange_checks_pass means both credentials are non-empty, so the exchange gets past the
    // credential check.
    bool starts, exchange_checks_pass;
  } cases[] = {
      {"id", std::nullopt, true, false}, {"id", "", true, false},          {"", "secret", false, false},
      {std::nullopt, "s", false, false}, {std::nullopt, std::nullopt, false, false}, {"id", "secret", true, true},
  };
  for (const auto& c : cases) {
    // Start needs only a non-empty client id: an id with a missing or empty secret still starts.
    auto start = youtube_oauth_qr_start(c.id);
    EXPECT_EQ(start.ok(), c.starts);
    if (!start.ok()) {
      EXPECT_EQ(start.error(), kCredentialsText);
    }
    // The exchange runs even when start failed. With both credentials it gets past the check but
    // still fails.
    auto exchange = youtube_oauth_qr_exchange("code", c.id, c.secret);
    ASSERT_FALSE(exchange.ok());
    // The credential text appears exactly when a credential is missing or empty.
    EXPECT_EQ(exchange.error() == kCredentialsText, !c.exchange_checks_pass) << exchange.error();
  }
  // Of the six exchanges, only the one with both credentials reached the token endpoint.
  EXPECT_TRUE(google.requests("/token").size() == 1u);  // only the one with both credentials was sent
}

TEST_F(OAuthFlow, ConsentAddressEncodesAndCarriesTheChallenge) {
  EXPECT_EQ(consent_scope_list().size(), 205u);
  // RFC 7636 appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // A new verifier has the same 43-character length as the challenge checked below.
  EXPECT_EQ(new_pkce_verifier().size(), 43u);

  // Fields go in as client id, redirect, state and challenge, judging by the output. In the client
  // id, space, '/' and ':' are encoded and '~' is kept. The scopes are joined by %20, while prompt
  // uses '+'.
  std::string url = build_consent_address({"a b/c:d~", "http://127.0.0.1:5000", "9f0", "CH"});
  EXPECT_EQ(url, google.origin() +
                     "/o/oauth2/v2/auth?client_id=a%20b%2Fc%3Ad~&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000"
                     "&response_type=code&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fyt-analytics.readonly%20"
                     "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fyt-analytics-monetary.readonly%20"
                     "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fyoutube.readonly%20"
                     "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fyoutube"
                     "&access_type=offline&prompt=select_account+consent&state=9f0&code_challenge=CH"
                     "&code_challenge_method=S256");

  auto a = youtube_oauth_qr_start(std::string("client-1.x"));
  auto b = youtube_oauth_qr_start(std::string("client-1.x"));
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(query_param(a->auth_url, "client_id"), "client-1.x");
  // Each start draws its own hex state of 16 to 32 characters.
  EXPECT_TRUE(std::regex_match(query_param(a->auth_url, "state"), std::regex("[0-9a-f]{16,32}")));
  EXPECT_NE(query_param(a->auth_url, "state"), query_param(b->auth_url, "state"));
  // An S256 challenge is the unpadded base64url form of a 32-byte digest, so it is always 43
  // characters.
  EXPECT_EQ(query_param(a->auth_url, "code_challenge").size(), 43u);

  // Sixteen bytes without leading zeros: over many draws some come out shorter than 32.
  bool shorter = false;
  for (int i = 0; i < 200; ++i) shorter = shorter || random_hex_string(0, 16).size() < 32;
  EXPECT_TRUE(shorter);
  // With both arguments 3, the result is empty.
  EXPECT_EQ(random_hex_string(3, 3), "");
}

TEST_F(OAuthFlow, ListenerShowsTheCodeOnlyForItsOwnStateAndHost) {
  auto start = youtube_oauth_qr_start(google.client_id());
  ASSERT_TRUE(start.ok());
  int port = port_of(start->auth_url);
  std::string state = query_param(start->auth_url, "state");
  // The only Host the listener accepts: the loopback address with its own port.
  std::string host = "127.0.0.1:" + std::to_string(port);
  struct Case {
    const char* what;
    std::string target, host;
    int status;
    const char* shows;  // expected in the page; nullptr: the code must not appear
  } cases[] = {
      {"wrong state", "/?state=other&code=SECRETCODE", host, 400, nullptr},
      {"no state", "/?code=SECRETCODE", host, 400, nullptr},
      {"foreign Host", "/?state=" + state + "&code=SECRETCODE", "localhost:" + std::to_string(port), 400, nullptr},
      {"rebinding Host", "/?state=" + state + "&code=SECRETCODE", "evil.example:" + std::to_string(port), 400, nullptr},
      {"escaped code", "/?state=" + state + "&code=%3Cscript%3E%26%22x%27", host, 200,
       "Paste this code into the connect dialog of Quorvantis.</p><p><code"},
      // The state has answered its callback: a replay shows no code, whatever code it carries.
      {"replayed state, other code", "/?state=" + state + "&code=SECRETCODE", host, 400, nullptr},
      {"replayed state, error", "/?state=" + state + "&error=access_denied&code=SECRETCODE", host, 400, nullptr},
  };
  // Order matters. The escaped-code case answers the flow's one callback, so the two replay cases
  // after it get 400 even with the right state.
  for (const auto& c : cases) {
    auto res = get_listener(port, c.target, c.host);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    if (c.shows) {
      EXPECT_NE(res->body.find(c.shows), std::string::npos) << c.what;
      // The code's HTML special characters are escaped in the page, so the raw "<script>" never
      // appears.
      EXPECT_NE(res->body.find("&lt;script&gt;&amp;&quot;x&#39;"), std::string::npos) << res->body;
      EXPECT_EQ(res->body.find("<script>"), std::string::npos);
    } else {
      // A rejected request never echoes the code it carried.
      EXPECT_EQ(res->body.find("SECRETCODE"), std::string::npos) << c.what;
    }
  }
  httplib::Client post("127.0.0.1", port);
  // The correct state and a code, sent by POST, still do not get the 200 code page.
  auto posted = post.Post("/?state=" + state + "&code=x", "", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_NE(posted->status, 200);

  // A new connect draws a new state, good for one callback of its own.
  auto again = youtube_oauth_qr_start(google.client_id());
  ASSERT_TRUE(again.ok());
  // The new start has its own port and state, and its first callback shows the code.
  auto fresh = get_listener(port_of(again->auth_url), "/?state=" + query_param(again->auth_url, "state") + "&code=NEWCODE");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->status, 200);
  EXPECT_NE(fresh->body.find("NEWCODE"), std::string::npos);
}

// Connections that drip their heads hold no worker of the listener: the consent callback is answered
// while they are still open and dripping. (Without that, it waited as long as they dripped.)
TEST_F(OAuthFlow, SlowConnectionsDoNotHoldBackTheCallback) {
  auto start = youtube_oauth_qr_start(google.client_id());
  ASSERT_TRUE(start.ok());
  const int port = port_of(start->auth_url);
  std::vector<std::unique_ptr<testsupport::RawConnection>> slow;
  // Sixteen connections send only a request line and never end their headers.
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<testsupport::RawConnection>(port));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->send("GET /?state=x HTTP/1.1\r\n");
  }
  std::atomic<bool> answered{false};
  // One byte every 200 ms keeps each of them active until the real callback is answered.
  std::thread drip([&] {
    while (!answered) {
      for (auto& c : slow) c->send("X");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  httplib::Client c("127.0.0.1", port);
  // Bounds the wait. Without the fix the callback waited as long as the drip lasted, so this would
  // time out.
  c.set_read_timeout(std::chrono::seconds(30));
  auto res = c.Get("/?state=" + query_param(start->auth_url, "state") + "&code=THECODE");
  // The flag is set and the thread joined before any ASSERT can return early, so the thread never
  // outlives the locals it captures.
  answered = true;
  drip.join();
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("THECODE"), std::string::npos);
}

TEST_F(OAuthFlow, ListenerClosesOnNewStartCancelAndExpiry) {
  // Installed before the first start so that every listener in this test reads the frozen clock.
  ClockOverride clock;
  int first = port_of(youtube_oauth_qr_start(google.client_id())->auth_url);
  auto second_start = youtube_oauth_qr_start(google.client_id());
  int second = port_of(second_start->auth_url);
  // The second start closed the first listener, and the pending redirect now names the second
  // port.
  EXPECT_TRUE(listener_closes(first));
  ASSERT_TRUE(pending_loopback_redirect());
  EXPECT_EQ(pending_loopback_redirect()->port, second);

  // Cancel clears the pending redirect and closes the listener.
  youtube_oauth_qr_cancel();
  EXPECT_FALSE(pending_loopback_redirect());
  EXPECT_TRUE(listener_closes(second));

  auto third_start = youtube_oauth_qr_start(google.client_id());
  int third = port_of(third_start->auth_url);
  // Still open after 9 minutes of frozen time. One more minute brings it to 10, and the listener
  // then refuses the callback with 410.
  clock.at += std::chrono::minutes(9);
  EXPECT_TRUE(pending_loopback_redirect());
  clock.at += std::chrono::minutes(1);
  auto late = get_listener(third, "/?state=" + query_param(third_start->auth_url, "state") + "&code=C");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 410);
  // The late callback also ends the flow.
  EXPECT_FALSE(pending_loopback_redirect());
  EXPECT_TRUE(listener_closes(third));

  // No flow open: the exchange fails as an expired code without asking Google.
  auto exchange = youtube_oauth_qr_exchange("4/abc", google.client_id(), google.client_secret());
  ASSERT_FALSE(exchange.ok());
  EXPECT_EQ(exchange.error(), kExpiredText);
  EXPECT_TRUE(google.requests("/token").empty());
}

// Sign-ins that start one after another while callbacks keep arriving: every listener closes with
// requests still in flight, and must outlive them (one released under them is a use after free, which
// AddressSanitizer reports and a plain build may survive).
TEST_F(OAuthFlow, AListenerOutlivesItsRequestsInFlightWhenANewSignInStarts) {
  auto first = youtube_oauth_qr_start(google.client_id());
  ASSERT_TRUE(first.ok());
  // Atomic, so the client threads always aim at the newest listener while the main loop replaces
  // it.
  std::atomic<int> port{port_of(first->auth_url)};
  std::atomic<bool> done{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&] {
      while (!done) {
        // A new client on each pass, with short timeouts, so requests keep arriving as each
        // listener closes.
        httplib::Client c("127.0.0.1", port.load());
        c.set_connection_timeout(1);
        c.set_read_timeout(2);
        c.Get("/?state=x&code=C");
      }
    });
  }
  // Fifty starts 20 ms apart. Each start closes the previous listener while requests are still on
  // it.
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto next = youtube_oauth_qr_start(google.client_id());
    if (!next.ok()) {
      // On failure it stops starting but falls through, so the threads are still stopped and
      // joined.
      ADD_FAILURE() << next.error();
      break;
    }
    port = port_of(next->auth_url);
  }
  done = true;
  for (auto& t : clients) t.join();
  // The program is still whole, and the newest listener answers.
  auto last = get_listener(port, "/?state=x");
  ASSERT_TRUE(last);
  // The newest listener rejects state "x" with 400, which shows it is still serving.
  EXPECT_EQ(last->status, 400);
}

TEST_F(OAuthFlow, FullConnectThroughTheFakeLogsNoSecret) {
  // Stderr is captured from the start through the exchange, so the check covers what both log.
  testing::internal::CaptureStderr();
  auto start = youtube_oauth_qr_start(google.client_id());
  ASSERT_TRUE(start.ok());
  std::string code = approve_in_browser(start->auth_url);
  ASSERT_FALSE(code.empty());
  // CR, LF and surrounding spaces are pasted around and inside the code. The exchange must clean
  // them, and the fake must see the exact code.
  auto refresh_token = youtube_oauth_qr_exchange("  \r\n" + code.substr(0, 5) + "\n" + code.substr(5) + " \n",
                                                 google.client_id(), google.client_secret());
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(refresh_token.ok()) << refresh_token.error() << "\n" << log;
  // The returned refresh token is one the fake issued.
  EXPECT_EQ(google.state().refresh_tokens.count(*refresh_token), 1u);

  auto exchange = google.requests("/token").at(0);
  int port = port_of(start->auth_url);
  EXPECT_EQ(exchange.query.at("code"), code);
  EXPECT_EQ(exchange.query.at("redirect_uri"), "http://127.0.0.1:" + std::to_string(port));
  // The form body starts with the client id, encoded, followed by the client secret field.
  EXPECT_EQ(exchange.body.rfind("client_id=" + core::percent_encode(google.client_id()) + "&client_secret=", 0), 0u);
  EXPECT_TRUE(listener_closes(port));  // a successful exchange ends the flow

  // The code, the refresh token, the client secret and the verifier sent to the fake all stay out
  // of the log.
  for (const std::string& secret : std::vector<std::string>{code, *refresh_token, google.client_secret(), exchange.query.at("code_verifier")})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  EXPECT_NE(log.find("[YouTube OAuth QR] Starting QR OAuth flow with loopback redirect"), std::string::npos);
  EXPECT_NE(log.find("[YouTube OAuth QR] Raw code length: " + std::to_string(code.size())), std::string::npos);
  EXPECT_NE(log.find("[YouTube OAuth QR] Response status: 200 OK"), std::string::npos);
}

TEST_F(OAuthFlow, CleansThePastedCode) {
  struct Case {
    const char* raw;
    const char* clean;
  } cases[] = {{"  4/abc \n", "4/abc"}, {"4/a\r\nbc", "4/abc"}, {"\u3000 4/abc\t", "4/abc"}, {" \r\n \n", ""},
               {"4/a b", "4/a b"}};
  for (const auto& c : cases) EXPECT_EQ(clean_authorization_code(c.raw), c.clean) << c.raw;

  // A flow is opened first, so the empty-code error is what gets reported, not the expired-code
  // text.
  ASSERT_TRUE(youtube_oauth_qr_start(google.client_id()).ok());
  auto empty = youtube_oauth_qr_exchange(" \r\n ", google.client_id(), google.client_secret());
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "Authorization code is empty");
  // An empty code is refused before anything is sent.
  EXPECT_TRUE(google.requests("/token").empty());
}

TEST_F(OAuthFlow, MapsTokenEndpointReplies) {
  struct Case {
    int status;
    std::string body, content_type, error;
  } cases[] = {
      {400, R"({"error":"invalid_grant","error_description":"Bad Request"})", "application/json", kExpiredText},
      {400, R"({"error":"redirect_uri_mismatch"})", "application/json",
       "Redirect URI mismatch. Please add 'http://127.0.0.1' as an authorized redirect URI in Google Cloud Console."},
      {401, R"({"error":"invalid_client","error_description":"x"})", "application/json",
       "Invalid OAuth credentials. Please check your Client ID and Secret in Settings."},
      {400, R"({"error":"access_denied","error_description":"User said no"})", "application/json", "User said no"},
      {400, R"({"error":"Invalid_Grant"})", "application/json", ""},
      {500, R"({})", "application/json", ""},
      {502, "<html><body>Bad Gateway</body></html>", "text/html", "Token exchange failed (502 Bad Gateway)"},
      {200, R"({"access_token":"a","expires_in":3599,"token_type":"Bearer"})", "application/json",
       "No refresh token received. Please try again."},
      {200, R"({"access_token":"a","refresh_token":null,"expires_in":3599})", "application/json",
       "No refresh token received. Please try again."},
      {200, R"({"access_token":"a","refresh_token":"r"})", "application/json",
       "Failed to parse token response: missing field `expires_in`"},
  };
  for (const auto& c : cases) {
    // Each case opens a flow first, so that the scripted reply decides the outcome.
    ASSERT_TRUE(youtube_oauth_qr_start(google.client_id()).ok());
    google.script(reply("POST", "/token", c.status, c.body, c.content_type));
    auto r = youtube_oauth_qr_exchange("4/code", google.client_id(), google.client_secret());
    ASSERT_FALSE(r.ok()) << c.body;
    // A starts-with check. Cases with an empty expected error are pinned exactly below.
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
    // An error match is case-sensitive: "Invalid_Grant" maps to no text, and so does a 500 with an
    // empty object. Both give an empty error.
    if (c.error.empty()) {
      EXPECT_EQ(r.error(), "");
    }
  }
  auto unreachable = [&] {
    ASSERT_TRUE(youtube_oauth_qr_start(google.client_id()).ok());
    // Once the fake's server is stopped, the exchange fails in transport with the "Network error:
    // " prefix.
    google.server().stop();
    auto r = youtube_oauth_qr_exchange("4/code", google.client_id(), google.client_secret());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Network error: ", 0), 0u) << r.error();
  };
  unreachable();
}

// An endpoint that reflects the exchange's request: neither the error text nor the log holds the
// client secret, the code or the verifier.
TEST_F(OAuthFlow, AnEchoedExchangeLeavesNoSecretInTheTextOrTheLog) {
  // The echoed page reflects the sent request, secrets included. The error keeps only the status
  // line, not the page text.
  auto page = reply("POST", "/token", 400, "You sent: ", "text/html");
  page.echo = true;
  // The JSON description is kept, but the client secret and the code in it are replaced by
  // [hidden].
  auto json_reply = reply("POST", "/token", 400, R"({"error":"bad","error_description":"got client_secret=)" +
                                                     google.client_secret() + R"( and code 4/0secret-code"})");
  struct Case {
    const char* what;
    fakes::ScriptedReply script;
    std::string error_start, error_end;
  } cases[] = {
      {"page", page, "Token exchange failed (400 Bad Request)", "Token exchange failed (400 Bad Request)"},
      {"JSON", json_reply, "got client_secret=[hidden] and code [hidden]", "got client_secret=[hidden] and code [hidden]"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(youtube_oauth_qr_start(google.client_id()).ok());
    google.script(c.script);
    testing::internal::CaptureStderr();
    auto r = youtube_oauth_qr_exchange("4/0secret-code", google.client_id(), google.client_secret());
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << c.what << ": " << r.error();
    EXPECT_TRUE(r.error().size() >= c.error_end.size() &&
                r.error().substr(r.error().size() - c.error_end.size()) == c.error_end)
        << c.what << ": " << r.error();
    // The percent-encoded form of the code, as it goes into the form body, must not leak either.
    for (const std::string& secret : {google.client_secret(), std::string("4/0secret-code"), std::string("4%2F0secret")}) {
      EXPECT_EQ(r.error().find(secret), std::string::npos) << c.what;
      EXPECT_EQ(log.find(secret), std::string::npos) << c.what << "\n" << log;
    }
  }
}

TEST(YoutubeAccountCommands, AreRegisteredAndCancelAnswersAtOnce) {
  std::set<std::string> names;
  // Collects every registered command name so each expected one can be checked.
  for (const auto& row : commands::command_table()) names.insert(row.name);
  for (const char* name :
       {"youtube_oauth_qr_start", "youtube_oauth_start", "youtube_oauth_qr_cancel", "youtube_oauth_qr_exchange",
        "youtube_oauth_refresh", "youtube_verify_token", "youtube_get_my_channels", "youtube_reporting_create_job",
        "youtube_reporting_list_jobs", "youtube_reporting_list_reports", "youtube_reporting_download_report",
        "youtube_reporting_setup_all_channels", "youtube_reporting_download_all_reports",
        "youtube_reporting_get_channel_status", "youtube_reporting_get_video_reach"})
    EXPECT_EQ(names.count(name), 1u) << name;

  bool answered = false;
  // Cancel answers through the callback with a null value before dispatch returns.
  ASSERT_TRUE(commands::dispatch_command({"youtube_oauth_qr_cancel", core::json::object()},
                                         [&](core::Result<core::json> r) {
                                           answered = r.ok() && r->is_null();
                                         }));
  EXPECT_TRUE(answered);  // answered before dispatch returned, without a task
}
