/*
 * Wraps SQLite connections and prepared statements so that each handle is released by its owner's
 * destructor, and turns SQLite return codes into core::Status or core::Result errors that carry
 * SQLite's message.
 */
#include "db/sqlite.hpp"

#include <fmt/format.h>

namespace db {

Connection::~Connection() {
  // sqlite3_close_v2 defers the close until statements that are still unfinalized are gone instead
  // of failing, so a Connection may be destroyed before its Statements.
  if (db_) sqlite3_close_v2(db_);
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

core::Result<Connection> Connection::open(const std::filesystem::path& file, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // sqlite3_open_v2 usually hands back a handle even when opening fails, so wrapping it first
  // makes sure that handle is closed on the error return; the message is read while c still holds
  // it.
  Connection c(raw);  // closes a half-opened handle too
  if (rc != SQLITE_OK) {
    std::string why = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return core::err(fmt::format("unable to open database file {}: {}", file.string(), why));
  }
  sqlite3_extended_result_codes(raw, 1);
  return c;
}

core::Status Connection::exec(const std::string& sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return {};
  // On failure sqlite3_exec allocates msg, which must be released with sqlite3_free; a null msg
  // falls back to the generic text for rc.
  std::string text = msg ? msg : sqlite3_errstr(rc);
  sqlite3_free(msg);
  return core::err(text);
}

core::Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Passing the byte length lets a string_view without a trailing NUL be prepared; any text after
  // the first statement is ignored.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return core::err(sqlite3_errmsg(db_));
  }
  return Statement(stmt, db_);
}

core::Result<int64_t> Connection::query_int(const std::string& sql) {
  QV_TRY(stmt, prepare(sql));
  QV_TRY(has_row, stmt.step());
  // Only the first column of the first row is read, and a NULL there comes back as 0.
  if (!has_row) return core::err("query returned no rows");
  return stmt.column_int(0);
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = o.stmt_;
    db_ = o.db_;
    o.stmt_ = nullptr;
  }
  return *this;
}

core::Status Statement::check(int rc, const char* what) {
  if (rc == SQLITE_OK) return {};
  return core::err(fmt::format("{}: {}", what, sqlite3_errmsg(db_)));
}

core::Status Statement::bind_int(int i, int64_t v) { return check(sqlite3_bind_int64(stmt_, i, v), "bind"); }
core::Status Statement::bind_double(int i, double v) { return check(sqlite3_bind_double(stmt_, i, v), "bind"); }
core::Status Statement::bind_text(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so v may be released as soon as the bind
  // returns.
  return check(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8), "bind");
}
core::Status Statement::bind_blob(int i, const void* data, size_t size) {
  return check(sqlite3_bind_blob64(stmt_, i, data, size, SQLITE_TRANSIENT), "bind");
}
core::Status Statement::bind_null(int i) { return check(sqlite3_bind_null(stmt_, i), "bind"); }

core::Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return core::err(sqlite3_errmsg(db_));
}

core::Status Statement::run() {
  for (;;) {
    QV_TRY(row, step());
    if (!row) return {};
  }
}

std::string Statement::column_text(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  int n = sqlite3_column_bytes(stmt_, i);
  // The length is taken after sqlite3_column_text so that it counts the converted text; a NULL
  // column and empty text both give an empty string.
  return p ? std::string(p, n) : std::string();
}

std::string Statement::column_blob(int i) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
  int n = sqlite3_column_bytes(stmt_, i);
  return p ? std::string(p, n) : std::string();
}

}  // namespace db
