// The POST of the maker's backend API: the request as built (header order, body bytes) and as the
// backend receives it; the words of a request that no answer came back to; and reading an answer's
// body as text by its charset.
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>

#include "common/fake_server.hpp"
#include "core/backend_api.hpp"
#include "core/clock.hpp"

using namespace core;
using namespace std::chrono_literals;

TEST(BackendPost, BuildsTheRequestWithItsHeadersInOrderAndTheBodyAsGiven) {
  const std::string body = "{\"b\":1,\"a\":\"\xc3\xa9\"}";  // not re-serialised: members stay as given
  HttpRequest req = backend_post_request("https://backend.test/api/x", "tok", body);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.url, "https://backend.test/api/x");
  EXPECT_EQ(req.body, body);
  ASSERT_EQ(req.headers.size(), 2u);
  EXPECT_EQ(req.headers[0], (std::pair<std::string, std::string>{"Authorization", "Bearer tok"}));
  EXPECT_EQ(req.headers[1], (std::pair<std::string, std::string>{"content-type", "application/json"}));

  HttpRequest anonymous = backend_post_request("https://backend.test/api/x", std::nullopt, "{}");
  ASSERT_EQ(anonymous.headers.size(), 1u);
  EXPECT_EQ(anonymous.headers[0].first, "content-type");
}

TEST(BackendPost, SendsTheBodyBytesAndReadsTheAnswer) {
  fakes::FakeServer s;
  // The process-wide client would keep the connection idle, and stopping the server would wait for it.
  s.http().set_keep_alive_max_count(1);
  ASSERT_GT(s.start(), 0);
  const std::string body = "{\"messages\":[],\"system\":\"line\\nbreak \xf0\x9f\x98\x80\"}";
  s.script({.method = "POST", .path = "/api/x", .status = 201, .body = "{\"ok\":true}"});
  auto answer = backend_post(s.origin() + "/api/x", "tok", body);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 201);
  EXPECT_TRUE(answer->success());
  EXPECT_EQ(answer->content_type, "application/json");
  EXPECT_EQ(answer->body_text(), "{\"ok\":true}");
  auto seen = s.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, body);
  EXPECT_EQ(seen[0].headers["authorization"], "Bearer tok");
  EXPECT_EQ(seen[0].headers["content-type"], "application/json");

  // A token that cannot stand in a header value: nothing is sent, and the token is not in the text.
  s.reset();
  auto refused = backend_post(s.origin() + "/api/x", "secret\r\nX: y", body);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().find("secret"), std::string::npos) << refused.error();
  EXPECT_TRUE(s.requests().empty());
}

TEST(BackendPost, AShortTimeOutEndsASlowAnswer) {
  fakes::FakeServer s;
  ASSERT_GT(s.start(), 0);
  s.script({.method = "POST", .path = "/api/slow", .body = "{}", .delay_ms = 800});
  auto answer = backend_post(s.origin() + "/api/slow", "tok", "{}", 100ms);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("Timeout"), std::string::npos) << answer.error();
}

TEST(BackendRequest, SaysInPlainWordsWhenNoAnswerCameBack) {
  fakes::FakeServer s;
  s.http().set_keep_alive_max_count(1);  // a dropped connection must be a fresh one
  ASSERT_GT(s.start(), 0);
  fakes::FakeServer gone;
  ASSERT_GT(gone.start(), 0);
  const std::string closed = gone.origin();
  gone.stop();

  const std::string prefix = std::string(kBackendUnreachableText) + ": ";
  struct Case {
    const char* what;
    std::function<Result<BackendAnswer>()> send;
    std::string exact;  // the whole text, when it is known
    bool unreachable;
  } cases[] = {
      {"connection closed without an answer",
       [&] {
         s.script({.method = "GET", .path = "/api/drop", .drop = true});
         return backend_get(s.origin() + "/api/drop", "tok");
       },
       prefix + "Server returned nothing (no headers, no data)", true},
      {"nobody listening", [&] { return backend_get(closed + "/api/x", "tok"); }, "", true},
      {"no answer in time",
       [&] {
         s.script({.method = "POST", .path = "/api/slow", .body = "{}", .delay_ms = 800});
         return backend_post(s.origin() + "/api/slow", "tok", "{}", 100ms);
       },
       "", true},
      // never sent: the client's own text, without the words of an unreachable service
      {"token that cannot be sent", [&] { return backend_get(s.origin() + "/api/x", "a\nb"); }, "", false},
  };
  for (const auto& c : cases) {
    auto answer = c.send();
    ASSERT_FALSE(answer.ok()) << c.what;
    if (!c.exact.empty()) EXPECT_EQ(answer.error(), c.exact) << c.what;
    EXPECT_EQ(answer.error().rfind(prefix, 0) == 0, c.unreachable) << c.what << ": " << answer.error();
    // the transport's own text follows the plain words
    if (c.unreachable) EXPECT_GT(answer.error().size(), prefix.size()) << c.what;
  }

  // An answer, whatever its status, is an answer: the callers' own texts describe it.
  s.script({.method = "GET", .path = "/api/down", .status = 503, .body = "maintenance"});
  auto refused = backend_get(s.origin() + "/api/down", "tok");
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(refused->status, 503);
}

TEST(BackendAnswer, BodyTextFollowsTheCharsetOfTheContentType) {
  struct Case {
    std::string content_type, body;
    std::optional<std::string> text;
  } cases[] = {
      {"text/plain", "plain \xc3\xa9", "plain \xc3\xa9"},
      {"", "no type", "no type"},
      {"text/plain", "bad \xff\xfe", std::nullopt},
      {"text/plain; charset=UTF-8", "bad \xc3", std::nullopt},
      {"text/plain; charset=\"ISO-8859-1\"", "caf\xe9", "caf\xc3\xa9"},
      {"text/plain;charset=windows-1252", "\x80", "\xe2\x82\xac"},
      {"text/plain; charset=no-such-charset", "abc", std::nullopt},
  };
  for (const auto& c : cases) {
    BackendAnswer a{.status = 500, .content_type = c.content_type, .body = c.body};
    EXPECT_EQ(a.body_text(), c.text) << c.content_type << " / " << c.body;
  }
  BackendAnswer cut{.status = 500, .body = "partial", .body_received = Status{err("connection reset")}};
  EXPECT_EQ(cut.body_text(), std::nullopt);
}

TEST(Clock, UnixMillisCountsFromTheEpochAndNeverBelowZero) {
  using tp = std::chrono::system_clock::time_point;
  EXPECT_EQ(unix_millis(tp(123ms)), 123u);
  EXPECT_EQ(unix_millis(tp(-5ms)), 0u);
}
