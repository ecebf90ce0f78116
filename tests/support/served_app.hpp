#pragma once
// The real program in serve mode as a child process: start it, read its "Serving" line, call commands
// over POST /ipc and read the event stream.
#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include "core/json.hpp"
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace testsupport {

class ServedApp {
 public:
  // Starts `quorvantis --serve --port 0 <extra_args>` with `env`; check ok() (and error()) afterwards.
  ServedApp(const std::string& binary, std::map<std::string, std::string> env, std::vector<std::string> extra_args = {});

  bool ok() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  ChildProcess& process() { return *proc_; }

  // POST /ipc/<command> with the token; the status and the parsed JSON body.
  struct Answer {
    int status = 0;
    core::json body;
  };
  Answer call(const std::string& command, const core::json& args);

  // Opens GET /events and returns the events seen (name, data) until `done` says so or the time is up.
  using Event = std::pair<std::string, core::json>;
  std::vector<Event> read_events(const std::function<bool(const std::vector<Event>&)>& done,
                                 std::chrono::milliseconds timeout);

 private:
  std::unique_ptr<ChildProcess> proc_;
  int port_ = 0;
  std::string token_;
  std::string error_;
};

}  // namespace testsupport
