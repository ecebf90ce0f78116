#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/plugins/plugins.hpp"
#include "shell/transport/serve_server.hpp"
#include "shell/window/window_app.hpp"

namespace app {

namespace {
struct Options {
  bool serve = false;
  int port = 0;
  std::vector<std::string> rest;  // everything else (deep links among them)
  std::string error;
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i] ? argv[i] : "";
    if (a == "--serve") {
      o.serve = true;
    } else if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long p = std::strtol(argv[++i], &end, 10);
      if (!end || *end || p < 0 || p > 65535) o.error = "--port needs a number from 0 to 65535";
      else o.port = static_cast<int>(p);
    } else {
      o.rest.push_back(a);
    }
  }
  return o;
}
}  // namespace

int run(int argc, char** argv) {
  Options o = parse_options(argc, argv);
  if (!o.error.empty()) {
    std::fprintf(stderr, "quorvantis: %s\n", o.error.c_str());
    return 2;
  }
  if (o.serve) return shell::run_serve_mode({static_cast<uint16_t>(o.port)});
  shell::register_shell_plugins();
  auto window = shell::run_window_app({});
  if (!window.ok()) {
    std::fprintf(stderr,
                 "Failed to start Quorvantis: %s\n"
                 "Without a display, run `quorvantis --serve` and open the printed address in a browser.\n",
                 window.error().c_str());
    return 1;
  }
  return *window;
}

}  // namespace app
