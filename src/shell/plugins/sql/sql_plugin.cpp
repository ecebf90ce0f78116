#include "shell/plugins/sql/sql_plugin.hpp"

#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "commands/registry.hpp"
#include "core/paths.hpp"
#include "db/migration_runner.hpp"
#include "shell/invoke.hpp"
#include "shell/plugins/sql/connection_worker.hpp"
#include "shell/plugins/sql/sql_values.hpp"

namespace shell::sql {

namespace {
using core::json;
namespace fs = std::filesystem;

struct Plugin {
  std::mutex mu;  // guards `open` and serialises opening
  std::vector<db::Migration> migrations;
  std::map<std::string, std::shared_ptr<ConnectionWorker>> open;
  bool quitting = false;  // no database opens after close_all_databases
};

Plugin& plugin() {
  static auto* p = new Plugin();  // never destroyed: its threads may still answer during exit
  return *p;
}

// The page's SQL reaches the one database only: no other files, no native extensions.
int authorize(void*, int action, const char* arg3, const char* arg4, const char*, const char*) {
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  if (action == SQLITE_FUNCTION && arg4 && strcasecmp(arg4, "load_extension") == 0) return SQLITE_DENY;
  (void)arg3;
  return SQLITE_OK;
}

core::Status check_address(const std::string& address) {
  if (address == kDatabaseAddress) return {};
  return core::err(fmt::format("unsupported database {}: only {} can be loaded", address, kDatabaseAddress));
}

core::Result<fs::path> database_file() {
  auto dir = core::app_data_dir();
  if (!dir) return core::err("the application data folder is unknown (neither XDG_DATA_HOME nor HOME is set)");
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return core::err(fmt::format("unable to create {}: {}", dir->string(), ec.message()));
  return *dir / core::kDatabaseFileName;
}

core::Result<core::SqliteConnection> open_connection(const std::vector<db::Migration>& migrations) {
  QV_TRY(file, database_file());
  // Opening waits for the backend pool's locks on the same file instead of failing at once.
  // Without the connection's own mutex: the connection is opened and set up here, then used only by
  // its worker's thread, one statement at a time (sqlite3_interrupt needs no mutex).
  QV_TRY(conn, core::SqliteConnection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX)
                   .context(fmt::format("unable to open database file {}", file.string())));
  sqlite3* h = conn.handle();
  sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // A page lists whole libraries of scripts in one sorted select: with SQLite's default 2 MiB, such a
  // sort spills to temporary files and every select reads the file again. Up to 32 MiB of pages stay
  // cached and sorts of that size stay in memory (both taken only as needed).
  QV_TRY_VOID(conn.execute_batch("PRAGMA foreign_keys = ON; PRAGMA cache_size = -32768"));
  QV_TRY_VOID(db::apply_migrations(conn, migrations));
  sqlite3_set_authorizer(h, authorize, nullptr);
  return conn;
}

// Opens the database once; later loads share the open connection.
core::Status ensure_open(const std::string& address) {
  QV_TRY_VOID(check_address(address));
  auto& p = plugin();
  std::lock_guard lock(p.mu);
  if (p.open.count(address)) return {};
  if (p.quitting) return core::err(fmt::format("database {}: the application is quitting", address));
  QV_TRY(conn, open_connection(p.migrations).context(fmt::format("database {}", address)));
  p.open[address] = std::make_shared<ConnectionWorker>(std::move(conn));
  return {};
}

std::shared_ptr<ConnectionWorker> find_open(const std::string& address) {
  auto& p = plugin();
  std::lock_guard lock(p.mu);
  auto it = p.open.find(address);
  return it == p.open.end() ? nullptr : it->second;
}

struct QueryArgs {
  std::string db;
  std::string query;
  std::vector<json> values;
};

// The arguments with the interface's argument-error texts, as every command reads them.
core::Result<QueryArgs> read_query_args(const char* command, json args) {
  commands::CommandCall call{command, std::move(args)};
  commands::CommandArgs a(call);
  QV_TRY(db, a.get<std::string>("db"));
  QV_TRY(query, a.get<std::string>("query"));
  QV_TRY(values, a.get<std::optional<std::vector<json>>>("values"));
  return QueryArgs{std::move(db), std::move(query), values.value_or(std::vector<json>{})};
}

// Runs every statement of the query in turn, the values consumed positionally across them.
// `rows` (when given) sees each statement before its first step and each result row; the answer is
// the sum of rows changed.
core::Result<int64_t> run_query(const core::SqliteConnection& conn, const std::string& query,
                                const std::vector<json>& values, RowsWriter* rows) {
  std::string_view rest = query;
  size_t used = 0;
  int64_t changed = 0;
  while (!rest.empty()) {
    QV_TRY(next, conn.prepare_next(rest));
    if (!next) continue;  // only blanks or a comment
    core::SqliteStatement& stmt = *next;
    size_t wanted = static_cast<size_t>(stmt.parameter_count());
    if (used + wanted > values.size())
      return core::err(fmt::format("the query has more parameters than the {} values given", values.size()));
    QV_TRY_VOID(bind_values(stmt, values, used));
    used += wanted;
    if (rows) rows->start_statement(stmt);
    int64_t before = sqlite3_total_changes64(conn.handle());
    for (;;) {
      QV_TRY(row, stmt.step());
      if (!row) break;
      if (rows) rows->add_row(stmt);
    }
    if (sqlite3_total_changes64(conn.handle()) != before) changed += conn.changes();
  }
  if (used != values.size())
    return core::err(fmt::format("the query has {} parameters but {} values were given", used, values.size()));
  return changed;
}

// Decodes the call, then runs `work` on the database's own thread and answers from there.
void on_worker(const char* command, json args, Reply reply,
               std::function<void(core::SqliteConnection&, const QueryArgs&, const Reply&)> work) {
  auto decoded = read_query_args(command, std::move(args));
  if (!decoded.ok()) return reply(core::err(decoded.error()));
  if (auto ok = check_address(decoded->db); !ok.ok()) return reply(core::err(ok.error()));
  auto worker = find_open(decoded->db);
  if (!worker) return reply(core::err(fmt::format("database {} not loaded", decoded->db)));
  worker->post([a = std::move(decoded).value(), reply, work = std::move(work)](core::SqliteConnection& c) { work(c, a, reply); },
               [reply](const std::string& why) { reply(core::err(why)); });
}

void load(json args, const Caller&, Reply reply) {
  commands::CommandCall call{"plugin:sql|load", std::move(args)};
  auto db = commands::CommandArgs(call).get<std::string>("db");
  if (!db.ok()) return reply(core::err(db.error()));
  if (auto r = ensure_open(*db); !r.ok()) return reply(core::err(r.error()));
  reply(json(*db));
}

void select(json args, const Caller&, Reply reply) {
  on_worker("plugin:sql|select", std::move(args), std::move(reply), [](core::SqliteConnection& c, const QueryArgs& a, const Reply& reply) {
    // A page tends to repeat its selects: the room of the connection's last answer is taken at once,
    // so a large answer is neither copied while it grows nor spread over fresh memory twice. Room a
    // smaller answer leaves unused is never touched.
    thread_local size_t last_answer_size = 0;
    RowsWriter rows(last_answer_size + last_answer_size / 8);
    auto r = run_query(c, a.query, a.values, &rows);
    if (!r.ok()) return reply(core::err(r.error()));
    std::string text = rows.finish();
    last_answer_size = text.size();
    reply.json_text(std::move(text));
  });
}

void execute(json args, const Caller&, Reply reply) {
  on_worker("plugin:sql|execute", std::move(args), std::move(reply), [](core::SqliteConnection& c, const QueryArgs& a, const Reply& reply) {
    auto r = run_query(c, a.query, a.values, nullptr);
    if (!r.ok()) return reply(core::err(r.error()));
    reply(json{{"rowsAffected", *r}, {"lastInsertId", c.last_insert_rowid()}});
  });
}

void close(json args, const Caller&, Reply reply) {
  std::vector<std::shared_ptr<ConnectionWorker>> closing;
  {
    auto& p = plugin();
    std::lock_guard lock(p.mu);
    commands::CommandCall call{"plugin:sql|close", std::move(args)};
    auto db = commands::CommandArgs(call).get<std::optional<std::string>>("db");
    if (!db.ok()) return reply(core::err(db.error()));
    if (*db) {
      auto it = p.open.find(**db);
      if (it == p.open.end()) return reply(core::err(fmt::format("database {} not loaded", **db)));
      closing.push_back(std::move(it->second));
      p.open.erase(it);
    } else {
      for (auto& [name, w] : p.open) closing.push_back(std::move(w));
      p.open.clear();
    }
  }
  closing.clear();  // finishes queued statements, closes the connections
  reply(json(true));
}
}  // namespace

void register_sql_plugin(std::vector<db::Migration> migrations) {
  {
    auto& p = plugin();
    std::lock_guard lock(p.mu);
    p.migrations = std::move(migrations);
  }
  register_plugin_command("plugin:sql|load", load);
  register_plugin_command("plugin:sql|select", select);
  register_plugin_command("plugin:sql|execute", execute);
  register_plugin_command("plugin:sql|close", close);
}

void close_all_databases() {
  std::vector<std::shared_ptr<ConnectionWorker>> closing;
  {
    auto& p = plugin();
    std::lock_guard lock(p.mu);
    p.quitting = true;
    for (auto& [name, w] : p.open) closing.push_back(std::move(w));
    p.open.clear();
  }
  for (auto& w : closing) w->interrupt_all();
  closing.clear();  // each worker answers its queued calls, closes its connection and ends its thread
}

core::Status preload_database(const std::string& address) { return ensure_open(address); }

}  // namespace shell::sql
