#pragma once
// A small RAII layer over SQLite: a connection, prepared statements with positional parameters, and
// column reads that check the stored kind. Every value from outside goes in as a bound parameter.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace core {

// Bytes bound as a BLOB (a plain std::string binds as TEXT).
struct SqlBlob {
  std::string bytes;
};

using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string, SqlBlob>;
using SqlParams = std::vector<SqlValue>;

class SqliteStatement {
 public:
  SqliteStatement(SqliteStatement&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
  SqliteStatement& operator=(SqliteStatement&& o) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Binds positionally; fails when the count differs from the statement's placeholders.
  Status bind_all(const SqlParams& params);
  // true: a row is ready to read; false: no more rows.
  Result<bool> step();
  void reset();

  // Reads column `i` of the current row as T: int64_t, int32_t (range checked), double, std::string,
  // or std::optional of one of them (NULL -> absent). NULL in a non-optional column, or another stored
  // kind, is a column-type error.
  template <class T>
  Result<T> column(int i) const;

  int column_count() const { return sqlite3_column_count(stmt_); }
  int parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL, for rows of unknown shape.
  int column_type(int i) const { return sqlite3_column_type(stmt_, i); }
  const char* column_name(int i) const { return sqlite3_column_name(stmt_, i); }
  // Column `i` as bytes whatever its stored kind (numbers as their text, NULL as empty).
  std::string column_bytes(int i) const;
  // For readers that take values in place with the sqlite3_column_* calls.
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class SqliteConnection;
  explicit SqliteStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Error column_type_error(int i) const;
  std::string db_error() const;
  sqlite3_stmt* stmt_ = nullptr;
};

// How long a statement waits for another connection's lock before it fails with "database is locked".
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

class SqliteConnection {
 public:
  // `flags`: SQLITE_OPEN_* flags.
  static Result<SqliteConnection> open(const std::filesystem::path& file, int flags);

  SqliteConnection(SqliteConnection&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  SqliteConnection& operator=(SqliteConnection&& o) noexcept;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection();

  Result<SqliteStatement> prepare(std::string_view sql) const;
  // Prepares the first statement of `sql` and moves `sql` past it; nothing when that part held only
  // blanks or comments. For running a text of several statements one by one.
  Result<std::optional<SqliteStatement>> prepare_next(std::string_view& sql) const;
  // Runs one statement with parameters to its end; answers the number of rows changed.
  Result<int64_t> execute(std::string_view sql, const SqlParams& params = {}) const;
  // Runs several statements without parameters (schema set-up).
  Status execute_batch(const std::string& sql) const;
  std::string last_error() const;
  // Rows changed by the last finished INSERT, UPDATE or DELETE; the rowid of the last INSERT.
  int64_t changes() const { return sqlite3_changes64(db_); }
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  sqlite3* handle() const { return db_; }

 private:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

template <> Result<int64_t> SqliteStatement::column<int64_t>(int) const;
template <> Result<int32_t> SqliteStatement::column<int32_t>(int) const;
template <> Result<double> SqliteStatement::column<double>(int) const;
template <> Result<std::string> SqliteStatement::column<std::string>(int) const;
template <> Result<std::optional<int64_t>> SqliteStatement::column<std::optional<int64_t>>(int) const;
template <> Result<std::optional<int32_t>> SqliteStatement::column<std::optional<int32_t>>(int) const;
template <> Result<std::optional<double>> SqliteStatement::column<std::optional<double>>(int) const;
template <> Result<std::optional<std::string>> SqliteStatement::column<std::optional<std::string>>(int) const;

// Reads the current row's columns 0.. as Ts, in order; the first unreadable column fails.
template <class... Ts>
Result<std::tuple<Ts...>> read_row(const SqliteStatement& stmt) {
  std::tuple<Ts...> row;
  std::optional<Error> failure;
  [&]<size_t... I>(std::index_sequence<I...>) {
    auto read_one = [&](auto index, auto& out) {
      if (failure) return;
      auto r = stmt.template column<std::decay_t<decltype(out)>>(static_cast<int>(decltype(index)::value));
      if (r.ok()) {
        out = std::move(r).value();
      } else {
        failure = std::move(r).take_error();
      }
    };
    (read_one(std::integral_constant<size_t, I>{}, std::get<I>(row)), ...);
  }(std::index_sequence_for<Ts...>{});
  if (failure) return *failure;
  return row;
}

// Runs a statement for one row and reads its columns as Ts: the row, or nothing ("no row"), or the
// SQLite error (prepare, parameter count, step, column type). Only the first row is read.
template <class... Ts>
Result<std::optional<std::tuple<Ts...>>> query_one_row(const SqliteConnection& conn, std::string_view sql,
                                                       const SqlParams& params) {
  QV_TRY(stmt, conn.prepare(sql));
  QV_TRY_VOID(stmt.bind_all(params));
  QV_TRY(has_row, stmt.step());
  if (!has_row) return std::optional<std::tuple<Ts...>>{};
  QV_TRY(row, read_row<Ts...>(stmt));
  stmt.reset();
  return std::optional<std::tuple<Ts...>>{std::move(row)};
}

}  // namespace core
