// `select` of 10,000 rows through the SQL plugin, end to end as a page in serve mode does it:
// HTTP POST /ipc/plugin:sql|select, the plugin's connection thread, rows as JSON objects.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <charconv>
#include <future>
#include <memory>

#include "bench_binary.hpp"
#include "bench_table.hpp"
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
// connection thread, the rows written as the JSON text the transports send), without HTTP.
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
  // The answer's text as a transport receives it; an error as "error: ...".
  auto call = [](const char* command, core::json args) {
    std::promise<std::string> done;
    shell::invoke(command, std::move(args), shell::Caller{"main", true},
                  shell::Reply(
                      [&](core::Result<core::json> r) {
                        done.set_value(r.ok() ? r.value().dump() : "error: " + r.error());
                      },
                      [&](std::string text) { done.set_value(std::move(text)); }));
    return done.get_future().get();
  };
  const core::json select = {
      {"db", "sqlite:quorvantis.db"}, {"query", "SELECT * FROM scripts WHERE job_id = ?"}, {"values", {1}}};
  call("plugin:sql|load", {{"db", "sqlite:quorvantis.db"}});
  const size_t rows = core::json::parse(call("plugin:sql|select", select), nullptr, false).size();
  if (rows != 10000) {
    state.SkipWithError("the select did not answer 10,000 rows");
    for (auto _ : state) {
    }
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) bytes = call("plugin:sql|select", select).size();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Select10000RowsInProcess)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor of the figure above: the same rows of the same file read with bare sqlite3 step/column
// calls into one string (each value as SQLite gives it, tab- and newline-separated), no JSON, on a
// connection set up as the plugin's (no mutex of its own, the same page cache).
static void BM_Select10000RowsBareSqlite(benchmark::State& state) {
  auto& s = served();
  sqlite3* db = nullptr;
  std::string file = s.dir.path() + "/data/com.quorvantis.app/quorvantis.db";
  if (!s.app->ok() || sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    state.SkipWithError("the served program's database could not be opened");
    sqlite3_close(db);
    for (auto _ : state) {
    }
    return;
  }
  sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);  // as the plugin's connection
  size_t rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM scripts WHERE job_id = ?", -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, 1);
    std::string out;
    rows = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) {
          char buf[24];
          auto end = std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(stmt, c)).ptr;
          out.append(buf, end);
        } else if (const unsigned char* text = sqlite3_column_text(stmt, c)) {
          out.append(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
        }
        out += '\t';
      }
      out += '\n';
      ++rows;
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(out.data());
    if (rows != 10000) {
      state.SkipWithError("the bare read did not give 10,000 rows");
      break;
    }
  }
  sqlite3_close(db);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}
BENCHMARK(BM_Select10000RowsBareSqlite)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchtable::CollectingReporter reporter;
  if (!benchtable::run_collecting(argc, argv, reporter)) return 1;
  benchtable::table_line("select of 10,000 rows in-process through the SQL plugin",
                         reporter.ms("BM_Select10000RowsInProcess"), "bare sqlite3 step/column into a string",
                         reporter.ms("BM_Select10000RowsBareSqlite"), "ms", false);
  return 0;
}
