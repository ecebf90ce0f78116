/*
 * Brings a SQLite database up to a list of migrations, keeping one row per applied version in
 * kMigrationTable with a SHA-256 checksum of its SQL. apply_migrations creates that table, reads
 * every row, and stops if any row is marked unsuccessful or names a version absent from the list.
 * Then, in list order, it checks applied versions against their checksums and runs the rest
 * through apply_one. Each version commits separately, so a failure leaves earlier versions in
 * place.
 */
#include "db/migration_runner.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>

namespace db {

using core::SqliteConnection;

std::string migration_checksum(const std::string& sql) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(sql.data()), sql.size());
  // The 32 raw digest bytes are kept, not hex text, and are stored as a BLOB and compared byte for
  // byte.
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

namespace {

// IF NOT EXISTS lets this run at every start without touching an existing table.
core::Status ensure_table(const SqliteConnection& conn) {
  return conn.execute_batch(fmt::format(
      "CREATE TABLE IF NOT EXISTS {} ("
      "version INTEGER PRIMARY KEY, "
      "description TEXT NOT NULL, "
      "installed_on DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "
      "success INTEGER NOT NULL, "
      "checksum BLOB NOT NULL, "
      "execution_time INTEGER NOT NULL)",
      kMigrationTable));
}

struct Applied {
  bool success;
  std::string checksum;
};

core::Result<std::map<int64_t, Applied>> read_applied(const SqliteConnection& conn) {
  // The casts read a hand-edited row the way SQLite converts values, instead of failing on it.
  QV_TRY(stmt, conn.prepare(fmt::format(
                   "SELECT CAST(version AS INTEGER), CAST(success AS INTEGER), checksum FROM {} ORDER BY version",
                   kMigrationTable)));
  std::map<int64_t, Applied> out;
  for (;;) {
    QV_TRY(row, stmt.step());
    if (!row) break;
    QV_TRY(values, (core::read_row<std::optional<int64_t>, std::optional<int64_t>>(stmt)));
    auto [version, success] = values;
    // A NULL version reads as 0 and a NULL success as unsuccessful, which apply_migrations then
    // refuses.
    out[version.value_or(0)] = Applied{success.value_or(0) != 0, stmt.column_bytes(2)};
  }
  return out;
}

core::Status modified(int64_t version) {
  return core::err(fmt::format("migration {} was previously applied but has been modified", version));
}

// The checksum recorded for `version`, or nothing.
core::Result<std::optional<std::string>> recorded_checksum(const SqliteConnection& conn, int64_t version) {
  QV_TRY(stmt, conn.prepare(fmt::format("SELECT checksum FROM {} WHERE version = ?", kMigrationTable)));
  QV_TRY_VOID(stmt.bind_all({version}));
  QV_TRY(row, stmt.step());
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>{stmt.column_bytes(0)};
}

core::Status record(const SqliteConnection& conn, const Migration& m, const std::string& checksum, std::chrono::nanoseconds took) {
  auto inserted = conn.execute(
      fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) VALUES (?, ?, 1, ?, ?)",
                  kMigrationTable),
      {static_cast<int64_t>(m.version), m.description, core::SqlBlob{checksum}, static_cast<int64_t>(took.count())});
  if (!inserted.ok()) return std::move(inserted).take_error();
  return {};
}

// Runs one migration and records it with the time its SQL took, all inside one write transaction (one
// commit per version: commits dominate a fresh start). Another process may have
// applied the same version since the first read, so the record is looked up again under the lock.
core::Status apply_one(const SqliteConnection& conn, const Migration& m, const std::string& checksum) {
  // IMMEDIATE takes the write lock at once, so no other writer can record this version between the
  // lookup below and the insert.
  QV_TRY_VOID(conn.execute_batch("BEGIN IMMEDIATE"));
  auto fail = [&](std::string why) -> core::Status {
    (void)conn.execute_batch("ROLLBACK");
    return core::err(std::move(why));
  };
  auto recorded = recorded_checksum(conn, m.version);
  if (!recorded.ok()) return fail(recorded.error());
  // When another process has recorded the version meanwhile, nothing runs. A matching checksum
  // counts as success and a different one as a modified migration.
  if (*recorded) {
    (void)conn.execute_batch("ROLLBACK");
    return **recorded == checksum ? core::Status{} : modified(m.version);
  }
  auto started = std::chrono::steady_clock::now();
  if (auto r = conn.execute_batch(m.sql).context(fmt::format("while executing migration {}", m.version)); !r.ok())
    return fail(r.error());
  // The elapsed time is stored in nanoseconds, and record always writes success as 1.
  if (auto r = record(conn, m, checksum, std::chrono::steady_clock::now() - started); !r.ok()) return fail(r.error());
  // A failed commit is rolled back too, so no half-written version remains in this transaction.
  if (auto r = conn.execute_batch("COMMIT"); !r.ok()) return fail(r.error());
  return {};
}

}  // namespace

core::Status apply_migrations(const SqliteConnection& conn, const std::vector<Migration>& list) {
  QV_TRY_VOID(ensure_table(conn));
  QV_TRY(applied, read_applied(conn));

  // This check runs before anything is applied, so one unsuccessful row blocks every later
  // version.
  for (const auto& [version, a] : applied) {
    if (!a.success)
      return core::err(fmt::format(
          "migration {} is partially applied; fix it and remove its row from the {} table", version, kMigrationTable));
  }
  std::set<int64_t> known;
  for (const auto& m : list) known.insert(m.version);
  // Only versions found in the table but missing from the list are refused. Versions in the list
  // but not yet in the table are the ones applied below.
  for (const auto& [version, a] : applied) {
    if (!known.count(version))
      return core::err(
          fmt::format("migration {} was previously applied but is missing in the resolved migrations", version));
  }
  // Versions run in the order the list gives, not sorted by number.
  for (const auto& m : list) {
    std::string checksum = migration_checksum(m.sql);
    auto it = applied.find(m.version);
    if (it != applied.end()) {
      // Any change to the SQL text, even white space, alters the checksum and is refused as a
      // modification.
      if (it->second.checksum != checksum) return modified(m.version);
      continue;
    }
    QV_TRY_VOID(apply_one(conn, m, checksum));
  }
  return {};
}

}  // namespace db
