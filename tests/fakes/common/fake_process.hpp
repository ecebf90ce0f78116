#pragma once
// A loopback fake run as its own process (build/fakes/fake-<name>) and driven over its control
// endpoints: scripted replies, the record of requests, reset.
#include "core/json.hpp"

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace fakes {

class FakeProcess {
 public:
  // Starts the executable with `args` and waits for its "Listening on http://127.0.0.1:PORT" line.
  FakeProcess(const std::string& executable, std::vector<std::string> args = {});
  ~FakeProcess();

  bool started() const { return port_ > 0; }
  const std::string& origin() const { return origin_; }

  // {"method","path","status","body","body_base64","content_type","delay_ms","times","drop"};
  // see common/fake_server.hpp.
  void script(const core::json& reply);
  // [{"method","path","query":{...},"headers":{...},"body","body_base64"}] in arrival order.
  std::vector<core::json> requests() const;
  void reset();

 private:
  std::unique_ptr<testsupport::ChildProcess> proc_;
  int port_ = 0;
  std::string origin_;
};

}  // namespace fakes
