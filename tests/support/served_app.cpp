/*
 * Drives the program in serve mode from tests: the constructor starts it, reads the first stdout
 * line and takes the port and 64-hex-digit token from it; call and read_events reach that port
 * over HTTP with the token. When the line is missing or malformed, port_ stays 0, so ok() is false
 * and error_ says why.
 */
#include "support/served_app.hpp"

#include <mutex>
#include <regex>
#include <thread>

#include "core/url.hpp"

namespace testsupport {

using core::json;

ServedApp::ServedApp(const std::string& binary, std::map<std::string, std::string> env,
                     std::vector<std::string> extra_args) {
  // Port 0 leaves the port choice to the program; the real port is only known from the serving
  // line parsed below.
  std::vector<std::string> argv = {binary, "--serve", "--port", "0"};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  proc_ = std::make_unique<ChildProcess>(argv, std::move(env));
  auto line = proc_->read_stdout_line(std::chrono::seconds(60));
  if (!line) {
    error_ = "no serving line; stderr: " + proc_->stderr_text();
    return;
  }
  std::smatch m;
  // regex_match needs the whole line to fit, so a line with anything before or after the address
  // counts as unexpected.
  if (!std::regex_match(*line, m, std::regex(R"(Serving Quorvantis at http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))"))) {
    error_ = "unexpected line: " + *line;
    return;
  }
  port_ = std::stoi(m[1]);
  token_ = m[2];
}

ServedApp::Answer ServedApp::call(const std::string& command, const json& args) {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(60, 0);
  auto res = c.Post(("/ipc/" + core::percent_encode(command)).c_str(), {{"Authorization", "Bearer " + token_}},
                    args.dump(), "application/json");
  // No response at all (refused connection or read time-out) is reported as status 0, which no
  // HTTP reply carries.
  if (!res) return Answer{0, json("no answer")};
  return Answer{res->status, json::parse(res->body, nullptr, false)};
}

std::vector<ServedApp::Event> ServedApp::read_events(const std::function<bool(const std::vector<Event>&)>& done,
                                                     std::chrono::milliseconds timeout) {
  std::mutex mu;
  std::vector<Event> events;
  std::string pending;
  httplib::Client c("127.0.0.1", port_);
  // The read time-out is a second longer than the whole wait, truncated to seconds, so the client
  // does not drop the stream before the loop below gives up; 2500 ms gives 2 + 1 = 3 s.
  c.set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(timeout).count() + 1, 0);
  // The stream only ends when stopped: read it on its own thread and stop it from here.
  std::thread reader([&] {
    c.Get(("/events?token=" + token_).c_str(), [&](const char* data, size_t len) {
      std::lock_guard lock(mu);
      pending.append(data, len);
      // Event blocks end with a blank line: each complete block is cut off the front of pending,
      // and a partial block stays until the next chunk completes it.
      for (size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
        std::string block = pending.substr(0, end);
        pending.erase(0, end + 2);
        std::smatch m;
        if (std::regex_search(block, m, std::regex("event: (.*)\ndata: (.*)")))
          events.emplace_back(m[1], json::parse(m[2].str(), nullptr, false));
      }
      return true;
    });
  });
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mu);
      // done runs under the reader's lock, so it never sees the vector while a block is being
      // appended.
      if (done(events)) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // stop ends the blocking Get, which is what lets the reader thread finish and join return.
  c.stop();
  reader.join();
  std::lock_guard lock(mu);
  return events;
}

}  // namespace testsupport
