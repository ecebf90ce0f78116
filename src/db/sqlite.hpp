#pragma once
// A small RAII layer over the SQLite C interface: one owned connection, one prepared statement.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace db {

class Statement;

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(Connection&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // `flags` are SQLite's open flags (SQLITE_OPEN_READWRITE, SQLITE_OPEN_CREATE, ...).
  static core::Result<Connection> open(const std::filesystem::path& file, int flags);

  // Runs every statement of `sql` in turn (no parameters).
  core::Status exec(const std::string& sql);
  // Prepares the first statement of `sql`.
  core::Result<Statement> prepare(std::string_view sql);
  // Runs a one-row, one-column query and reads the column as an integer; fails on no row.
  core::Result<int64_t> query_int(const std::string& sql);

  int64_t changes() const { return sqlite3_changes64(db_); }
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  std::string last_error() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }
  sqlite3* handle() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& o) noexcept : stmt_(o.stmt_), db_(o.db_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Wraps a statement prepared elsewhere (owned from now on).
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}

  core::Status bind_int(int index, int64_t v);
  core::Status bind_double(int index, double v);
  core::Status bind_text(int index, std::string_view v);
  core::Status bind_blob(int index, const void* data, size_t size);
  core::Status bind_null(int index);

  // True while a row is available; false when done.
  core::Result<bool> step();
  // Steps until done (for statements without rows).
  core::Status run();
  void reset() { sqlite3_reset(stmt_); }

  int column_count() const { return sqlite3_column_count(stmt_); }
  int parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }
  int column_type(int i) const { return sqlite3_column_type(stmt_, i); }
  const char* column_name(int i) const { return sqlite3_column_name(stmt_, i); }
  int64_t column_int(int i) const { return sqlite3_column_int64(stmt_, i); }
  double column_double(int i) const { return sqlite3_column_double(stmt_, i); }
  std::string column_text(int i) const;
  std::string column_blob(int i) const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  core::Status check(int rc, const char* what);
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

}  // namespace db
