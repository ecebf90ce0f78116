// fake-youtube_web: the YouTube watch pages and caption tracks as a process.
//   fake-youtube_web --fixtures DIR [--port N]   (DIR: tests/fixtures/captions)
#include <cstdio>
#include <string>

#include "common/fake_server.hpp"
#include "common/youtube_web_routes.hpp"

int main(int argc, char** argv) {
  std::string fixtures;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--fixtures") fixtures = argv[i + 1];
  if (fixtures.empty()) {
    std::fprintf(stderr, "usage: fake-youtube_web --fixtures DIR [--port N]\n");
    return 2;
  }
  fakes::FakeServer server;
  fakes::install_youtube_web_routes(server, fixtures);
  return server.run_forever(fakes::port_from_args(argc, argv));
}
