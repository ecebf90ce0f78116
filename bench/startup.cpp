// Starts of the real program in serve mode, up to its "Serving" line:
//   - a fresh start to a migrated database: spawn, repair, 23 migrations on a new file, plugins, pool;
//   - a start on an existing database (the everyday start), beside its floor: bench_bare_server, a bare
//     program that opens the same file, reads its bookkeeping, listens on
//     loopback and prints a line (it loads 15 libraries; the program, with the rest of what its
//     commands use, 22: libcurl and libsecret, with the thirty libraries they bring, are opened on first use).
#include <benchmark/benchmark.h>

#include "bench_binary.hpp"
#include "bench_table.hpp"
#include "core/paths.hpp"
#include "core/sqlite.hpp"
#include "support/served_app.hpp"

static void BM_FreshStartToMigratedDatabase(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<testsupport::TempDir>();
    auto env = testsupport::isolated_app_env(dir->path());
    state.ResumeTiming();
    testsupport::ServedApp app(quorvantis_binary(), env);
    state.PauseTiming();
    if (!app.ok()) {
      state.SkipWithError(app.error().c_str());
      break;
    }
    app.process().stop();
    auto db = core::SqliteConnection::open(env["XDG_DATA_HOME"] + "/com.quorvantis.app/quorvantis.db",
                                           SQLITE_OPEN_READONLY);
    auto count = db.ok() ? core::query_one_row<int64_t>(*db, "SELECT COUNT(*) FROM _schema_migrations", {})
                         : core::Result<std::optional<std::tuple<int64_t>>>(core::err(db.error()));
    if (!count.ok() || !*count || std::get<0>(**count) != 23) {
      state.SkipWithError("the database was not migrated");
      break;
    }
    dir.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FreshStartToMigratedDatabase)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

namespace {
// One profile with a migrated database, made by a first start and kept for every start measured.
struct SeededProfile {
  testsupport::TempDir dir;
  std::map<std::string, std::string> env = testsupport::isolated_app_env(dir.path());
  std::string database = env["XDG_DATA_HOME"] + "/com.quorvantis.app/quorvantis.db";
  bool ok = false;
  SeededProfile() {
    testsupport::ServedApp first(quorvantis_binary(), env);
    ok = first.ok() && first.process().stop() == 0;
  }
};
SeededProfile& seeded() {
  static SeededProfile profile;
  return profile;
}
}  // namespace

static void BM_ServeStartExistingDatabase(benchmark::State& state) {
  if (!seeded().ok) return state.SkipWithError("the first start failed");
  for (auto _ : state) {
    testsupport::ServedApp app(quorvantis_binary(), seeded().env);
    state.PauseTiming();
    if (!app.ok()) {
      state.SkipWithError(app.error().c_str());
      break;
    }
    app.process().stop();
    state.ResumeTiming();
  }
}

static void BM_BareServerStart(benchmark::State& state) {
  if (!seeded().ok) return state.SkipWithError("the first start failed");
  const std::string bare = (core::executable_path().parent_path() / "bench_bare_server").string();
  for (auto _ : state) {
    testsupport::ChildProcess p({bare, "--serve", seeded().database}, seeded().env);
    auto line = p.read_stdout_line(std::chrono::seconds(60));
    state.PauseTiming();
    if (!line || line->rfind("Serving at ", 0) != 0) {
      state.SkipWithError("the bare server did not start");
      break;
    }
    p.stop();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ServeStartExistingDatabase)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareServerStart)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchtable::CollectingReporter reporter;
  if (!benchtable::run_collecting(argc, argv, reporter)) return 1;
  benchtable::table_line("serve mode: process start to its serving line, existing database",
                         reporter.ms("BM_ServeStartExistingDatabase"),
                         "a bare loopback server opening the same SQLite file", reporter.ms("BM_BareServerStart"), "ms",
                         false);
  return 0;
}
