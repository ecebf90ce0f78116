#pragma once
// JSON <-> SQLite values for the SQL plugin: positional parameters in, rows as objects out.
#include "core/json.hpp"

#include <vector>

#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace shell::sql {

// Binds values[first], values[first+1], ... to the statement's parameters 1..n (n = its parameter
// count). null -> NULL, boolean -> 0/1, integer -> INTEGER, other number -> REAL, string -> TEXT,
// array or object -> its JSON text.
core::Status bind_values(core::SqliteStatement& stmt, const std::vector<core::json>& values, size_t first);

// The current row as {column name: value}: INTEGER and REAL as numbers, TEXT as a string (invalid
// UTF-8 replaced), NULL as null, BLOB as an array of byte values.
core::json row_object(const core::SqliteStatement& stmt);

}  // namespace shell::sql
