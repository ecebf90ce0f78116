#include "app/startup_repair.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/paths.hpp"
#include "db/migration_runner.hpp"
#include "core/sqlite.hpp"

namespace app {

namespace {
bool query_truth(const core::SqliteConnection& conn, const char* sql) {
  auto row = core::query_one_row<int64_t>(conn, sql, {});
  return row.ok() && *row && std::get<0>(**row) != 0;
}

int64_t delete_migration_record(const core::SqliteConnection& conn, int version) {
  auto changed = conn.execute(fmt::format("DELETE FROM {} WHERE version = ?", db::kMigrationTable),
                              {static_cast<int64_t>(version)});
  return changed.ok() ? *changed : 0;
}
}  // namespace

void repair_database_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) || ec) return;  // no file, or its metadata cannot be read
  auto conn = core::SqliteConnection::open(file, SQLITE_OPEN_READWRITE);
  if (!conn.ok()) return;
  if (!query_truth(*conn, "SELECT COUNT(*) > 0 FROM sqlite_master WHERE type='table' AND name='my_channels'")) return;
  bool has_color =
      query_truth(*conn, "SELECT COUNT(*) > 0 FROM pragma_table_info('my_channels') WHERE name = 'channel_color'");
  bool has_records = query_truth(
      *conn, fmt::format("SELECT COUNT(*) > 0 FROM {} WHERE version IN (17, 22)", db::kMigrationTable).c_str());
  if (has_color && !has_records) return;  // nothing to mend: no write, no sync
  // Every mend in one transaction: one commit (and its syncs) instead of one per statement, on every
  // start. Should the transaction not begin, the statements run on their own as they always did.
  bool in_transaction = conn->execute_batch("BEGIN IMMEDIATE").ok();
  int64_t deleted17 = delete_migration_record(*conn, 17);
  int64_t deleted22 = delete_migration_record(*conn, 22);
  bool added = !has_color && conn->execute_batch("ALTER TABLE my_channels ADD COLUMN channel_color TEXT").ok();
  if (in_transaction && !conn->execute_batch("COMMIT").ok()) {
    (void)conn->execute_batch("ROLLBACK");
    return;
  }
  if (deleted17 > 0 || deleted22 > 0)
    core::diag("[startup] Fixed migrations at {} (deleted: 17={}, 22={})", file.string(), deleted17, deleted22);
  if (added) core::diag("[startup] Added channel_color column to my_channels");
}

void repair_databases() {
  for (const auto& dir : {core::app_data_dir(), core::app_local_data_dir()}) {
    if (dir) repair_database_file(*dir / core::kDatabaseFileName);
  }
}

}  // namespace app
