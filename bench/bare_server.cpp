// The floor of bench_startup's serve-mode start: a bare program that does the least a served start
// must do, with only the libraries that needs (SQLite, cpp-httplib): opens the same SQLite file, reads
// its migration bookkeeping, listens on a loopback port and prints one line. Started by bench_startup as
// `bench_bare_server --serve <database file>`; serves until SIGTERM.
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>

#include "core/sqlite.hpp"

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "--serve") {
    std::puts("bench_bare_server: the floor of bench_startup; nothing to measure on its own");
    return 0;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  auto db = core::SqliteConnection::open(argv[2], SQLITE_OPEN_READWRITE);
  if (!db.ok()) return 1;
  auto count = core::query_one_row<int64_t>(*db, "SELECT COUNT(*) FROM _schema_migrations", {});
  if (!count.ok()) return 1;
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  std::printf("Serving at http://127.0.0.1:%d/\n", port);
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  server.stop();
  t.join();
  return 0;
}
