/*
 * Runs a fake executable as a child process, learns its origin and port from the first line it
 * prints, then drives it through its /__control endpoints, opening a fresh loopback client for
 * each call.
 */
#include "common/fake_process.hpp"

#include <httplib.h>

#include <signal.h>

#include <regex>

namespace fakes {

// Only the first stdout line is read; if it is not the listening line, port_ stays 0 and started()
// reports false.
FakeProcess::FakeProcess(const std::string& executable, std::vector<std::string> args) {
  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), args.begin(), args.end());
  proc_ = std::make_unique<testsupport::ChildProcess>(argv);
  auto line = proc_->read_stdout_line();
  std::smatch m;
  // The regex must match the whole line, so any extra text on it counts as a failed start.
  if (line && std::regex_match(*line, m, std::regex(R"(Listening on (http://127\.0\.0\.1:(\d+)))"))) {
    origin_ = m[1];
    port_ = std::stoi(m[2]);
  }
}

FakeProcess::~FakeProcess() {
  // SIGKILL: a graceful stop would wait for the keep-alive connections the client under test still holds.
  if (proc_) proc_->stop(SIGKILL);
}

void FakeProcess::script(const core::json& reply) {
  httplib::Client c("127.0.0.1", port_);
  c.Post("/__control/script", reply.dump(), "application/json");
}

std::vector<core::json> FakeProcess::requests() const {
  httplib::Client c("127.0.0.1", port_);
  auto res = c.Get("/__control/requests");
  // No answer from the fake yields an empty list rather than an error.
  if (!res) return {};
  return core::json::parse(res->body, nullptr, false).get<std::vector<core::json>>();
}

void FakeProcess::reset() {
  httplib::Client c("127.0.0.1", port_);
  c.Post("/__control/reset", "{}", "application/json");
}

}  // namespace fakes
