#include "db/migration_runner.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>

namespace db {

std::string migration_checksum(const std::string& sql) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(sql.data()), sql.size());
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

namespace {

core::Status ensure_table(Connection& conn) {
  return conn.exec(fmt::format(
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

core::Result<std::map<int64_t, Applied>> read_applied(Connection& conn) {
  QV_TRY(stmt, conn.prepare(fmt::format("SELECT version, success, checksum FROM {} ORDER BY version", kMigrationTable)));
  std::map<int64_t, Applied> out;
  for (;;) {
    QV_TRY(row, stmt.step());
    if (!row) break;
    out[stmt.column_int(0)] = Applied{stmt.column_int(1) != 0, stmt.column_blob(2)};
  }
  return out;
}

core::Status modified(int64_t version) {
  return core::err(fmt::format("migration {} was previously applied but has been modified", version));
}

// The checksum recorded for `version`, or nothing.
core::Result<std::optional<std::string>> recorded_checksum(Connection& conn, int64_t version) {
  QV_TRY(stmt, conn.prepare(fmt::format("SELECT checksum FROM {} WHERE version = ?", kMigrationTable)));
  QV_TRY_VOID(stmt.bind_int(1, version));
  QV_TRY(row, stmt.step());
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>{stmt.column_blob(0)};
}

core::Status record(Connection& conn, const Migration& m, const std::string& checksum, std::chrono::nanoseconds took) {
  QV_TRY(stmt, conn.prepare(fmt::format(
                   "INSERT INTO {} (version, description, success, checksum, execution_time) VALUES (?, ?, 1, ?, ?)",
                   kMigrationTable)));
  QV_TRY_VOID(stmt.bind_int(1, m.version));
  QV_TRY_VOID(stmt.bind_text(2, m.description));
  QV_TRY_VOID(stmt.bind_blob(3, checksum.data(), checksum.size()));
  QV_TRY_VOID(stmt.bind_int(4, took.count()));
  return stmt.run();
}

// Runs one migration and records it with the time its SQL took, all inside one write transaction (one
// commit per version: commits dominate a fresh start). Another process may have
// applied the same version since the first read, so the record is looked up again under the lock.
core::Status apply_one(Connection& conn, const Migration& m, const std::string& checksum) {
  QV_TRY_VOID(conn.exec("BEGIN IMMEDIATE"));
  auto fail = [&](std::string why) -> core::Status {
    (void)conn.exec("ROLLBACK");
    return core::err(std::move(why));
  };
  auto recorded = recorded_checksum(conn, m.version);
  if (!recorded.ok()) return fail(recorded.error());
  if (*recorded) {
    (void)conn.exec("ROLLBACK");
    return **recorded == checksum ? core::Status{} : modified(m.version);
  }
  auto started = std::chrono::steady_clock::now();
  if (auto r = conn.exec(m.sql); !r.ok())
    return fail(fmt::format("while executing migration {}: {}", m.version, r.error()));
  if (auto r = record(conn, m, checksum, std::chrono::steady_clock::now() - started); !r.ok()) return fail(r.error());
  if (auto r = conn.exec("COMMIT"); !r.ok()) return fail(r.error());
  return {};
}

}  // namespace

core::Status apply_migrations(Connection& conn, const std::vector<Migration>& list) {
  QV_TRY_VOID(ensure_table(conn));
  QV_TRY(applied, read_applied(conn));

  for (const auto& [version, a] : applied) {
    if (!a.success)
      return core::err(fmt::format(
          "migration {} is partially applied; fix it and remove its row from the {} table", version, kMigrationTable));
  }
  std::set<int64_t> known;
  for (const auto& m : list) known.insert(m.version);
  for (const auto& [version, a] : applied) {
    if (!known.count(version))
      return core::err(
          fmt::format("migration {} was previously applied but is missing in the resolved migrations", version));
  }
  for (const auto& m : list) {
    std::string checksum = migration_checksum(m.sql);
    auto it = applied.find(m.version);
    if (it != applied.end()) {
      if (it->second.checksum != checksum) return modified(m.version);
      continue;
    }
    QV_TRY_VOID(apply_one(conn, m, checksum));
  }
  return {};
}

}  // namespace db
