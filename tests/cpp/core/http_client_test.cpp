// The HTTP client against loopback servers: the bearer header and redirects, time-outs in both
// stages of an answer, and how many connections it keeps for reuse.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <future>
#include <set>
#include <thread>

#include "common/fake_server.hpp"
#include "core/http_client.hpp"

using namespace core;
using namespace std::chrono_literals;

TEST(HttpClient, AuthorizationStaysWithTheFirstHostAcrossRedirects) {
  fakes::FakeServer a, b;
  for (auto* s : {&a, &b})
    s->http().Get("/landing", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  ASSERT_GT(a.start(), 0);
  ASSERT_GT(b.start(), 0);
  struct Case {
    std::string location;
    fakes::FakeServer* lands_on;
    bool keeps_auth;
  } cases[] = {
      {"http://localhost:" + std::to_string(b.port()) + "/landing", &b, false},  // other host name
      {"http://127.0.0.1:" + std::to_string(b.port()) + "/landing", &b, false},  // same host, other port
      {"/landing", &a, true},                                                    // same origin
  };
  HttpClient client;
  for (const auto& c : cases) {
    a.reset();
    b.reset();
    a.script({.method = "GET", .path = "/start", .status = 302, .body = "", .headers = {{"Location", c.location}}});
    HttpRequest req;
    req.url = a.origin() + "/start";
    req.headers = {{"Authorization", "Bearer secret-token"}};
    auto res = client.send(req);
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "ok");
    auto seen = c.lands_on->requests();
    ASSERT_FALSE(seen.empty()) << c.location;
    EXPECT_EQ(seen.back().path, "/landing");
    EXPECT_EQ(seen.back().headers.count("authorization"), c.keeps_auth ? 1u : 0u) << c.location;
    EXPECT_EQ(seen.back().headers["user-agent"], "Quorvantis/1.0");
  }
}

TEST(HttpClient, TimeOutBeforeHeadersAndDuringBody) {
  fakes::FakeServer s;
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  auto hold = [&] {
    std::unique_lock lock(mu);
    cv.wait_for(lock, 10s, [&] { return released; });
  };
  s.http().Get("/slow-head", [&](const httplib::Request&, httplib::Response& res) {
    hold();
    res.set_content("late", "text/plain");
  });
  s.http().Get("/slow-body", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      sink.write("part", 4);
      hold();
      sink.done();
      return true;
    });
  });
  ASSERT_GT(s.start(), 0);
  HttpClient client;  // 30 s by default; each request here sets its own short limit

  HttpRequest head_req{.url = s.origin() + "/slow-head", .timeout = 200ms};
  HttpExchange head = client.exchange(head_req);
  ASSERT_FALSE(head.head.ok());
  EXPECT_NE(head.head.error().find("Timeout"), std::string::npos) << head.head.error();

  HttpRequest body_req{.url = s.origin() + "/slow-body", .timeout = 300ms};
  HttpExchange body = client.exchange(body_req);
  ASSERT_TRUE(body.head.ok()) << body.head.error();
  EXPECT_EQ(body.head->status, 200);
  ASSERT_FALSE(body.body.ok());
  EXPECT_NE(body.body.error().find("Timeout"), std::string::npos) << body.body.error();
  EXPECT_FALSE(client.send(body_req).ok());  // send() folds the body failure into one error

  {
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();
}

TEST(HttpClient, KeepsAtMostTenIdleConnectionsPerHost) {
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_keep_alive_max_count(1000);
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0, expected = 0;
  server.Get("/port", [&](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    // Answer only once the whole batch is in flight, so that each request holds its own connection.
    cv.wait_for(lock, 5s, [&] { return arrived >= expected; });
    res.set_content(std::to_string(req.remote_port), "text/plain");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  auto owned_client = std::make_unique<HttpClient>();
  HttpClient& client = *owned_client;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/port";

  auto batch = [&](int n) {
    {
      std::lock_guard lock(mu);
      arrived = 0;
      expected = n;
    }
    std::vector<std::future<std::string>> f;
    for (int i = 0; i < n; ++i)
      f.push_back(std::async(std::launch::async, [&] { return client.send({.url = url})->body; }));
    std::set<std::string> ports;
    for (auto& x : f) ports.insert(x.get());
    return ports;
  };

  std::set<std::string> sequential;
  for (int i = 0; i < 3; ++i) sequential.merge(batch(1));
  EXPECT_EQ(sequential.size(), 1u);  // one connection serves one request after another

  std::set<std::string> first = batch(12);
  EXPECT_EQ(first.size(), 12u);
  std::set<std::string> second = batch(12);
  size_t reused = 0;
  for (const auto& p : second) reused += first.count(p);
  EXPECT_EQ(reused, 10u);  // the 11th and 12th connections were closed, not kept idle

  owned_client.reset();  // closes the idle connections, so the server's workers end at once
  server.stop();
  t.join();
}

TEST(HttpClient, RefusesAHeaderValueWithAControlCharacterBeforeSending) {
  fakes::FakeServer s;
  s.http().Get("/echo", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  ASSERT_GT(s.start(), 0);
  HttpClient client;
  struct Case {
    std::string value;
    bool sent;
  } cases[] = {
      {"Bearer tok\r\nX-Injected: 1", false},
      {"Bearer tok\nen", false},
      {std::string("Bearer tok\0en", 13), false},
      {"Bearer tok\x01", false},
      {"Bearer tok\x7f", false},
      {"Bearer tok\ten", true},  // a tab may stand in a header value
      {"Bearer t\xc3\xb6k", true},
  };
  for (const auto& c : cases) {
    s.reset();
    HttpRequest req{.url = s.origin() + "/echo", .headers = {{"Authorization", c.value}}};
    HttpExchange x = client.exchange(req);
    EXPECT_EQ(x.head.ok(), c.sent) << c.value;
    EXPECT_EQ(s.requests().size(), c.sent ? 1u : 0u) << c.value;
    if (!c.sent) {
      EXPECT_NE(x.head.error().find("`Authorization`"), std::string::npos) << x.head.error();
      EXPECT_EQ(x.head.error().find("tok"), std::string::npos) << "the value must not be quoted";
    }
  }
}

// Answers of any size: a body past the request's bound fails it, an error answer is kept short, and
// a body quoted in a message is cut to its start.
TEST(HttpClient, BoundsEveryBody) {
  fakes::FakeServer s;
  // Sends 1 MiB after 1 MiB without end, until the client stops reading.
  auto endless = [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
      static const std::string mib(size_t{1} << 20, ' ');
      return sink.write(mib.data(), mib.size());
    });
  };
  s.http().Get("/endless", endless);
  s.http().Get("/endless-error", [&](const httplib::Request& req, httplib::Response& res) {
    endless(req, res);
    res.status = 500;
  });
  s.http().Get("/kib", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.get_param_value("n")), 'k'), "text/plain");
  });
  ASSERT_GT(s.start(), 0);
  HttpClient client;
  struct Case {
    std::string target;
    size_t max_body_bytes;
    std::string expected;  // the error, or "<ok>"
    long status;
    size_t body_size;
  } cases[] = {
      {"/endless", kDefaultMaxBodyBytes, "the answer is larger than 67108864 bytes", 200, 0},
      {"/kib?n=1000", 1000, "<ok>", 200, 1000},
      {"/kib?n=1001", 1000, "the answer is larger than 1000 bytes", 200, 0},
      // An error answer is only quoted: its start is kept, the rest is not read, and it still answers.
      {"/endless-error", kDefaultMaxBodyBytes, "<ok>", 500, kMaxErrorBodyBytes},
  };
  for (const auto& c : cases) {
    HttpExchange x = client.exchange({.url = s.origin() + c.target, .max_body_bytes = c.max_body_bytes});
    ASSERT_TRUE(x.head.ok()) << x.head.error();
    EXPECT_EQ(x.body.ok() ? "<ok>" : x.body.error(), c.expected) << c.target;
    EXPECT_EQ(x.head->status, c.status) << c.target;
    if (x.body.ok()) EXPECT_EQ(x.head->body.size(), c.body_size) << c.target;
  }

  const std::pair<std::string, std::string> excerpts[] = {
      {"short", "short"},
      {std::string(500, 'a'), std::string(500, 'a')},
      {std::string(501, 'a'), std::string(500, 'a') + "\u2026"},
      // Characters, not bytes, and never half of one.
      {std::string(300, 'a') + std::string(300, '\xc3') , std::string(300, 'a') + [] {
         std::string r;
         for (int i = 0; i < 200; ++i) r += "\xef\xbf\xbd";
         return r + "\u2026";
       }()},
  };
  for (const auto& [body, expected] : excerpts) EXPECT_EQ(body_excerpt(body), expected) << body.size();
}

// A request body goes where it was sent, or nowhere: a redirect to another origin is not followed for
// a request that carries one, and a request may follow no redirect at all.
TEST(HttpClient, RequestBodiesNeverFollowARedirectToAnotherOrigin) {
  fakes::FakeServer a, b;
  for (auto* s : {&a, &b}) {
    s->http().Post("/landing", [](const httplib::Request&, httplib::Response& res) { res.set_content("landed", "text/plain"); });
    s->http().Get("/landing", [](const httplib::Request&, httplib::Response& res) { res.set_content("landed", "text/plain"); });
  }
  ASSERT_GT(a.start(), 0);
  ASSERT_GT(b.start(), 0);
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(b.port()) + "/landing";
  struct Case {
    std::string method;
    int status;
    std::string location;
    std::optional<bool> follow;
    long answer;            // the status answered
    size_t a_landed, b_seen;  // requests that reached a's landing and b
  } cases[] = {
      {"POST", 307, elsewhere, std::nullopt, 307, 0, 0},
      {"POST", 308, elsewhere, std::nullopt, 308, 0, 0},
      {"POST", 302, elsewhere, std::nullopt, 302, 0, 0},
      {"POST", 307, "/landing", std::nullopt, 200, 1, 0},  // the same origin keeps its body
      {"POST", 307, "/landing", false, 307, 0, 0},         // a request may follow none
      {"GET", 302, elsewhere, std::nullopt, 200, 0, 1},    // nothing to carry
      {"GET", 302, "/landing", false, 302, 0, 0},
  };
  HttpClient client;
  for (const auto& c : cases) {
    a.reset();
    b.reset();
    a.script({.method = c.method, .path = "/start", .status = c.status, .body = "", .headers = {{"Location", c.location}}});
    HttpRequest req{.method = c.method, .url = a.origin() + "/start", .follow_redirects = c.follow};
    if (c.method == "POST") req.body = "client_secret=s3cret&refresh_token=r1";
    auto res = client.send(req);
    const std::string label = c.method + " " + std::to_string(c.status) + " " + c.location;
    ASSERT_TRUE(res.ok()) << label << ": " << res.error();
    EXPECT_EQ(res->status, c.answer) << label;
    size_t landed = 0;
    for (const auto& r : a.requests()) {
      if (r.path != "/landing") continue;
      ++landed;
      EXPECT_EQ(r.body, req.body) << label;
    }
    EXPECT_EQ(landed, c.a_landed) << label;
    EXPECT_EQ(b.requests().size(), c.b_seen) << label;
  }

  // An address with a NUL is refused whole, never cut short at the NUL.
  a.reset();
  auto cut = client.send({.url = a.origin() + "/landing" + std::string("\0/x", 3)});
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "builder error: the address holds a control character");
  EXPECT_TRUE(a.requests().empty());
}
