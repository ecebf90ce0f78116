#pragma once
// JSON <-> SQLite values for the SQL plugin: positional parameters in, rows as objects out.
#include "core/json.hpp"

#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace shell::sql {

// Binds values[first], values[first+1], ... to the statement's parameters 1..n (n = its parameter
// count). null -> NULL, boolean -> 0/1, integer -> INTEGER, other number -> REAL, string -> TEXT,
// array or object -> its JSON text.
core::Status bind_values(core::SqliteStatement& stmt, const std::vector<core::json>& values, size_t first);

// The rows of a select written straight as the JSON text the transports send: an array of
// {column name: value} objects, compact, valid UTF-8. INTEGER and REAL as numbers (a REAL that is not
// finite as null), TEXT as a string (invalid UTF-8 replaced), NULL as null, BLOB as an array of byte
// values. A name that repeats keeps its first place and takes the last such column's value.
class RowsWriter {
 public:
  // `expected_size`: room taken at once for the text, so a large answer is not copied as it grows.
  explicit RowsWriter(size_t expected_size = 0);
  // Reads the statement's column names; call before its first row.
  void start_statement(const core::SqliteStatement& stmt);
  void add_row(const core::SqliteStatement& stmt);
  // The array's text; the writer is spent.
  std::string finish();

 private:
  struct Member {
    std::string key;  // the name as JSON text with its colon, after a separating comma when not first
    int column;
  };
  std::vector<Member> members_;
  std::string out_;
  bool first_row_ = true;
};

}  // namespace shell::sql
