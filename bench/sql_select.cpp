// `select` of 10,000 rows through the SQL plugin, end to end as a page in serve mode does it:
// HTTP POST /ipc/plugin:sql|select, the plugin's connection thread, rows as JSON objects.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>

#include "bench_binary.hpp"
#include "db/migrations.hpp"
#include "shell/invoke.hpp"
#include "shell/plugins/sql/sql_plugin.hpp"
#include "support/scoped_env_vars.hpp"
#include "support/served_app.hpp"

namespace {
struct Served {
  testsupport::TempDir dir;
  std::unique_ptr<testsupport::ServedApp> app;
};

// Built on first use; destroyed at exit, which stops the program.
std::unique_ptr<Served> make_served() {
  auto s = std::make_unique<Served>();
  s->app = std::make_unique<testsupport::ServedApp>(quorvantis_binary(), testsupport::isolated_app_env(s->dir.path()));
  if (!s->app->ok()) return s;
  const core::json db = "sqlite:quorvantis.db";
  s->app->call("plugin:sql|load", {{"db", db}});
  // Script-like rows: a job id, a video id, a title, a text of a few hundred bytes and a count.
  s->app->call("plugin:sql|execute",
               {{"db", db},
                {"query", "INSERT INTO script_jobs (id, channel_id, channel_name) VALUES (1, 'UC1', 'Bench')"},
                {"values", core::json::array()}});
  s->app->call("plugin:sql|execute",
               {{"db", db},
                {"query", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                          "INSERT INTO scripts (job_id, video_id, title, text, word_count) "
                          "SELECT 1, printf('vid%07d', i), 'Title ' || i, printf('%.300c', 'x'), 60 FROM n"},
                {"values", core::json::array()}});
  return s;
}

Served& served() {
  static std::unique_ptr<Served> s = make_served();
  return *s;
}
}  // namespace

static void BM_Select10000RowsFromServeMode(benchmark::State& state) {
  auto& s = served();
  if (!s.app->ok()) {
    state.SkipWithError(s.app->error().c_str());
    for (auto _ : state) {
    }
    return;
  }
  size_t rows = 0;
  for (auto _ : state) {
    auto answer = s.app->call("plugin:sql|select", {{"db", "sqlite:quorvantis.db"},
                                                    {"query", "SELECT * FROM scripts WHERE job_id = ?"},
                                                    {"values", {1}}});
    rows = answer.body.size();
    if (answer.status != 200 || rows != 10000) {
      state.SkipWithError("the select did not answer 10,000 rows");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Select10000RowsFromServeMode)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same select in-process through shell::invoke: the plugin's share of the figure above (its
// connection thread, the rows as JSON), without HTTP and the answer's serialisation.
static void BM_Select10000RowsInProcess(benchmark::State& state) {
  auto& s = served();
  if (!s.app->ok()) {
    state.SkipWithError(s.app->error().c_str());
    for (auto _ : state) {
    }
    return;
  }
  // The served program's database, opened here by this process's own plugin.
  testsupport::ScopedEnvVars env({{"XDG_DATA_HOME", s.dir.path() + "/data"}});
  shell::sql::register_sql_plugin(db::quorvantis_migrations());
  auto call = [](const char* command, core::json args) {
    std::promise<core::Result<core::json>> done;
    shell::invoke(command, std::move(args), shell::Caller{"main", true},
                  [&](core::Result<core::json> r) { done.set_value(std::move(r)); });
    return done.get_future().get();
  };
  call("plugin:sql|load", {{"db", "sqlite:quorvantis.db"}});
  size_t rows = 0;
  for (auto _ : state) {
    auto r = call("plugin:sql|select", {{"db", "sqlite:quorvantis.db"},
                                        {"query", "SELECT * FROM scripts WHERE job_id = ?"},
                                        {"values", {1}}});
    rows = r.ok() ? r.value().size() : 0;
    if (rows != 10000) {
      state.SkipWithError("the select did not answer 10,000 rows");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}
BENCHMARK(BM_Select10000RowsInProcess)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
