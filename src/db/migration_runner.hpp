#pragma once
// Applies numbered migrations to one database and keeps their bookkeeping: one row per applied
// version with the checksum of its SQL text. A start refuses to go on when the bookkeeping and the
// registered list disagree (a failed, missing or modified version).
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/migrations.hpp"
#include "core/sqlite.hpp"

namespace db {

// The bookkeeping table, in the same database as the schema it describes.
inline constexpr const char* kMigrationTable = "_schema_migrations";

// SHA-256 of the SQL text, as the raw 32 bytes stored in the bookkeeping.
std::string migration_checksum(const std::string& sql);

// Creates the bookkeeping table when missing, checks it against `list`, then applies every version
// it does not record, each in its own transaction together with its bookkeeping row. Versions applied
// before a failing one stay applied. Errors name the version:
//   "migration 5 is partially applied; ...", "migration 24 was previously applied but is missing in
//   the resolved migrations", "migration 3 was previously applied but has been modified",
//   "while executing migration 7: <SQLite's message>".
core::Status apply_migrations(const core::SqliteConnection& conn, const std::vector<Migration>& list);

}  // namespace db
