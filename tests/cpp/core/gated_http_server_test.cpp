// The gated server's end: a drain waits for the requests in flight, however long its patience, so the
// server (and what its handlers use) is never released under a request still being answered.
#include "core/gated_http_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace {
using namespace std::chrono_literals;

core::TaskPool& pool() {
  static auto* p = new core::TaskPool(0, 4);  // workers are detached: never destroyed
  return *p;
}

// A server whose one handler holds its request until released.
struct HeldServer {
  core::GatedHttpServer server{[](std::string_view) { return true; }, pool(), pool()};
  std::thread listener;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> entered{false};
  std::atomic<bool> answered{false};
  int port = 0;

  HeldServer() {
    server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      entered = true;
      released.wait();
      res.set_content("done", "text/plain");
      answered = true;
    });
    port = server.bind_to_any_port("127.0.0.1");
    listener = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  void stop() {
    server.stop();
    listener.join();
  }
};

bool wait_until(const std::atomic<bool>& flag) {
  for (int i = 0; i < 1000 && !flag; ++i) std::this_thread::sleep_for(5ms);
  return flag;
}
}  // namespace

// Whatever the patience says, "for good" or a huge bound whose deadline passes the clock's range,
// drain returns only once the request held in a handler has been answered.
TEST(GatedHttpServer, DrainWaitsForTheRequestsInFlight) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> patience;  // none: drain()
  } cases[] = {
      {"drain()", std::nullopt},
      {"milliseconds::max()", std::chrono::milliseconds::max()},
      {"a million hours", std::chrono::hours(1'000'000)},
  };
  for (const auto& c : cases) {
    HeldServer s;
    std::thread client([&] { httplib::Client(("http://127.0.0.1:" + std::to_string(s.port)).c_str()).Get("/"); });
    ASSERT_TRUE(wait_until(s.entered)) << c.name;
    s.stop();
    std::atomic<bool> drained{false};
    bool drain_answer = false;
    std::thread drainer([&] {
      if (c.patience) drain_answer = s.server.drain(*c.patience);
      else {
        s.server.drain();
        drain_answer = true;
      }
      drained = true;
    });
    std::this_thread::sleep_for(200ms);  // gives a drain that does not wait the time to return; no timing check
    EXPECT_FALSE(drained) << c.name << ": drain returned while a request was still being answered";
    s.release.set_value();
    drainer.join();
    EXPECT_TRUE(s.answered) << c.name;
    EXPECT_TRUE(drain_answer) << c.name;
    client.join();
  }
}

// A short patience gives up and says so, and a later drain still waits for the request.
TEST(GatedHttpServer, ShortPatienceReportsTheRequestsStillRunning) {
  HeldServer s;
  std::thread client([&] { httplib::Client(("http://127.0.0.1:" + std::to_string(s.port)).c_str()).Get("/"); });
  ASSERT_TRUE(wait_until(s.entered));
  s.stop();
  EXPECT_FALSE(s.server.drain(0ms));
  EXPECT_FALSE(s.server.drain(-5ms));
  s.release.set_value();
  EXPECT_TRUE(s.server.drain(std::chrono::milliseconds::max()));
  EXPECT_TRUE(s.answered);
  client.join();
}
