// A fresh start of the real program to a migrated database: spawn, repair, 23 migrations on a new
// file, plugins, pool, up to the "Serving" line of serve mode.
#include <benchmark/benchmark.h>

#include "bench_binary.hpp"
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

BENCHMARK_MAIN();
