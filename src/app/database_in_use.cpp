#include "app/database_in_use.hpp"

#include <fmt/format.h>

#include "core/sqlite.hpp"

namespace app {

bool database_in_use(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return false;
  auto conn = core::SqliteConnection::open(file, SQLITE_OPEN_READWRITE);
  if (!conn.ok()) return false;
  // Takes the lock a writer needs and gives it back at once: nothing is written. The wait is the
  // connection's busy time-out.
  if (conn->execute_batch("BEGIN IMMEDIATE").ok()) {
    (void)conn->execute_batch("ROLLBACK");
    return false;
  }
  return (sqlite3_extended_errcode(conn->handle()) & 0xFF) == SQLITE_BUSY;
}

std::string database_in_use_error(const std::filesystem::path& file) {
  return fmt::format("another program is using the database file {}", file.string());
}

}  // namespace app
