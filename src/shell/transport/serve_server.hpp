#pragma once
// Serve mode: the interface and the command transport over loopback HTTP, for tests, development
// and any browser. Listens on 127.0.0.1 only; every call needs the start's bearer token.
#include <cstdint>
#include <functional>
#include <string>

namespace shell {

struct ServeOptions {
  uint16_t port = 0;  // 0 = any free port
  // Runs once the port is bound, before the "Serving" line: whatever a caller may use by then is ready.
  std::function<void()> on_ready;
  // Runs once a stop signal arrived, before the server waits for the calls in flight: whatever could
  // hold a call for ever (a statement that never ends, a child process) is ended here. Its time
  // counts against the stop's few seconds.
  std::function<void()> on_stop;
};

// Binds, prints "Serving Quorvantis at http://127.0.0.1:PORT/#token=TOKEN" on stdout and serves until
// SIGTERM/SIGINT. Returns the process exit code. Calls still running a few seconds after the stop are
// not waited for: the process then ends at once, with exit code 0.
int run_serve_mode(const ServeOptions& options);

}  // namespace shell
