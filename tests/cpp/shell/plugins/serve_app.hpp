/*
 * Starts the program with --serve on port 0, then reads the port and a 64-hex-digit token from its
 * first stdout line. call posts a command as JSON to /ipc/ with the token as a bearer header,
 * turning a 200 answer into a value and any other answer into an error. collect_events runs a
 * thread that appends the /events stream to raw_events under mu, and events_named parses that same
 * buffer under the same lock. read_address has to be called again after a restart, because port
 * and token change. The destructor stops the process before joining the events thread, so that
 * thread's read ends with the connection.
 */
#pragma once
// The real program in serve mode, called over its HTTP transport, with its event stream collected.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include "core/json.hpp"
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"
#include "core/url.hpp"
#include "support/child_process.hpp"

namespace plugintest {

struct ServeApp {
  explicit ServeApp(std::map<std::string, std::string> env)
      : proc(std::vector<std::string>{QUORVANTIS_BIN, "--serve", "--port", "0"}, std::move(env)) {
    // A missing or non-matching line leaves port at 0, which the tests assert against.
    read_address();
  }
  ~ServeApp() {
    proc.stop();
    if (events_thread.joinable()) events_thread.join();
  }

  // Reads the "Serving ..." line (again after a restart).
  void read_address() {
    auto line = proc.read_stdout_line();
    std::smatch m;
    // regex_match must match the whole line; the token has to be exactly 64 lowercase hex digits.
    if (line && std::regex_match(*line, m, std::regex(R"(Serving Quorvantis at http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))"))) {
      port = std::stoi(m[1]);
      token = m[2];
    } else {
      port = 0;
    }
  }

  core::Result<core::json> call(const std::string& command, const core::json& args = core::json::object()) {
    httplib::Client c("127.0.0.1", port);
    // 60 s lets slow calls such as a download finish before the client gives up.
    c.set_read_timeout(60, 0);
    auto res = c.Post(("/ipc/" + core::percent_encode(command)).c_str(), {{"Authorization", "Bearer " + token}},
                      args.dump(), "application/json");
    // No response at all, for example while the program replaces itself on restart, becomes the
    // error "no answer".
    if (!res) return core::err("no answer");
    // The final false disables exceptions, so a body that is not JSON yields a discarded value
    // instead of throwing.
    auto body = core::json::parse(res->body, nullptr, false);
    if (res->status == 200) return body;
    // An error body that is a JSON string is unwrapped, so "\"forbidden path: /x\"" becomes
    // forbidden path: /x; any other body is returned as raw text.
    return core::err(body.is_string() ? body.get<std::string>() : res->body);
  }

  // Starts collecting the event stream; returns once the stream is open.
  void collect_events() {
    events_thread = std::thread([this] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(120, 0);
      c.Get(("/events?token=" + token).c_str(), [this](const char* data, size_t len) {
        std::lock_guard lock(mu);
        raw_events.append(data, len);
        // open becomes true only when the first chunk arrives, so the wait below ends at the first
        // data or after 10 s.
        open = true;
        cv.notify_all();
        return true;
      });
    });
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
  }

  // The payloads of one event name received so far, waiting until `done` holds for them (or a time-out).
  std::vector<core::json> events_named(const std::string& name,
                                           const std::function<bool(const std::vector<core::json>&)>& done) {
    std::vector<core::json> out;
    std::unique_lock lock(mu);
    // On each wake the whole buffer is parsed again, so out always holds every matching event so
    // far; on time-out the last parse is returned as it stands.
    cv.wait_for(lock, std::chrono::seconds(30), [&] {
      out.clear();
      // Each event must be an "event:" line followed by exactly one "data:" line; a payload spread
      // over several data lines does not match.
      std::regex re("event: " + name + "\ndata: ([^\n]*)\n");
      for (std::sregex_iterator it(raw_events.begin(), raw_events.end(), re), end; it != end; ++it)
        out.push_back(core::json::parse((*it)[1].str()));
      return done(out);
    });
    return out;
  }

  testsupport::ChildProcess proc;
  int port = 0;
  std::string token;
  std::thread events_thread;
  std::mutex mu;
  std::condition_variable cv;
  std::string raw_events;
  bool open = false;
};

}  // namespace plugintest
