/*
 * Implements the RAII wrappers: statements and connections own their SQLite handles, pass them
 * over on move and finalize or close them once. Values go in through bind_all, which checks the
 * placeholder count before binding each variant alternative. They come out through column<T>,
 * which checks the stored kind first and names the kind, index and column when it fails. Opening a
 * file-backed database first narrows the modes of the database and its journal files to the owner,
 * then turns on extended result codes and the busy timeout.
 */
#include "core/sqlite.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

namespace core {

namespace {
// Names a storage class for error text. Any other code, in practice SQLITE_BLOB, reads as Blob.
const char* storage_name(int type) {
  switch (type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}
}  // namespace

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& o) noexcept {
  if (this != &o) {
    // The held statement is finalized before the other's is taken. The source is left null so that
    // its destructor does nothing.
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = o.stmt_;
    o.stmt_ = nullptr;
  }
  return *this;
}

SqliteStatement::~SqliteStatement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// Goes through the connection that owns the statement, so the message is that of the latest failed
// call on that connection.
std::string SqliteStatement::db_error() const { return sqlite3_errmsg(sqlite3_db_handle(stmt_)); }

Status SqliteStatement::bind_all(const SqlParams& params) {
  int needed = sqlite3_bind_parameter_count(stmt_);
  // Checked before binding because SQLite leaves unbound placeholders NULL. For example, two
  // placeholders with three params fail here before anything is bound.
  if (static_cast<int>(params.size()) != needed)
    return err(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", params.size(), needed));
  for (int i = 0; i < needed; ++i) {
    const SqlValue& v = params[static_cast<size_t>(i)];
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(v)) {
      // SQLite numbers placeholders from 1, while params counts from 0.
      rc = sqlite3_bind_null(stmt_, i + 1);
    } else if (auto* n = std::get_if<int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt_, i + 1, *n);
    } else if (auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt_, i + 1, *d);
    } else if (auto* b = std::get_if<SqlBlob>(&v)) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so `params` may be destroyed before step
      // runs.
      rc = sqlite3_bind_blob64(stmt_, i + 1, b->bytes.data(), b->bytes.size(), SQLITE_TRANSIENT);
    } else {
      // std::string is the only alternative left. It binds as UTF-8 text with its explicit size,
      // so embedded NUL bytes are kept.
      const auto& s = std::get<std::string>(v);
      rc = sqlite3_bind_text64(stmt_, i + 1, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return err(db_error());
  }
  return {};
}

Result<bool> SqliteStatement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code becomes an error with the connection's message, for example a lock still held
  // after the busy timeout.
  return err(db_error());
}

void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bindings. Clearing them sets every placeholder back to NULL, so a
  // reused statement must be bound again.
  sqlite3_clear_bindings(stmt_);
}

std::string SqliteStatement::column_bytes(int i) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
  int n = sqlite3_column_bytes(stmt_, i);
  // A NULL column gives a null pointer, hence an empty string. The blob is fetched before its size
  // so that the size matches the bytes returned.
  return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}

Error SqliteStatement::column_type_error(int i) const {
  const char* name = sqlite3_column_name(stmt_, i);
  return Error{fmt::format("Invalid column type {} at index: {}, name: {}", storage_name(sqlite3_column_type(stmt_, i)),
                           i, name ? name : "")};
}

template <>
Result<int64_t> SqliteStatement::column<int64_t>(int i) const {
  // No coercion is allowed: a stored text "42" or a real fails here.
  if (sqlite3_column_type(stmt_, i) != SQLITE_INTEGER) return column_type_error(i);
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, i));
}

template <>
Result<int32_t> SqliteStatement::column<int32_t>(int i) const {
  if (sqlite3_column_type(stmt_, i) != SQLITE_INTEGER) return column_type_error(i);
  int64_t v = sqlite3_column_int64(stmt_, i);
  // For example, 3000000000 is a valid INTEGER but exceeds 2147483647, so it fails here instead of
  // wrapping.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return Error{fmt::format("Integer {} out of range at index {}", v, i)};
  return static_cast<int32_t>(v);
}

template <>
Result<double> SqliteStatement::column<double>(int i) const {
  int t = sqlite3_column_type(stmt_, i);
  // Integers are accepted and widened to double; text is not.
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return column_type_error(i);
  return sqlite3_column_double(stmt_, i);
}

template <>
Result<std::string> SqliteStatement::column<std::string>(int i) const {
  if (sqlite3_column_type(stmt_, i) != SQLITE_TEXT) return column_type_error(i);
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  // The length is read after the text call, so it matches the returned UTF-8. The explicit length
  // keeps embedded NUL bytes.
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}

namespace {
template <class T>
Result<std::optional<T>> optional_column(const SqliteStatement& s, sqlite3_stmt* stmt, int i) {
  // NULL is handled here because the plain readers reject NULL as a wrong kind.
  if (sqlite3_column_type(stmt, i) == SQLITE_NULL) return std::optional<T>{};
  auto r = s.column<T>(i);
  if (!r.ok()) return std::move(r).take_error();
  return std::optional<T>{std::move(r).value()};
}
}  // namespace

template <>
Result<std::optional<int64_t>> SqliteStatement::column<std::optional<int64_t>>(int i) const {
  return optional_column<int64_t>(*this, stmt_, i);
}
template <>
Result<std::optional<int32_t>> SqliteStatement::column<std::optional<int32_t>>(int i) const {
  return optional_column<int32_t>(*this, stmt_, i);
}
template <>
Result<std::optional<double>> SqliteStatement::column<std::optional<double>>(int i) const {
  return optional_column<double>(*this, stmt_, i);
}
template <>
Result<std::optional<std::string>> SqliteStatement::column<std::optional<std::string>>(int i) const {
  return optional_column<std::string>(*this, stmt_, i);
}

namespace {
// The database holds the user's tokens and work: readable by the user alone, as the key file is.
// SQLite would create it 0644, and gives its journal files the mode of the database file.
void keep_private(const std::filesystem::path& file, int flags) {
  const std::string& text = file.native();
  // Empty names (a temporary database), ":memory:" and URI names have no plain file path to
  // narrow, so they are left alone.
  if (text.empty() || text == ":memory:" || text.rfind("file:", 0) == 0) return;
  if (flags & SQLITE_OPEN_CREATE) {
    // O_EXCL creates the file only when nothing exists, so an existing database is never
    // truncated, and O_NOFOLLOW refuses a symbolic link at that name. A failed open is ignored,
    // and sqlite3_open_v2 reports any real problem.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);  // an empty file is a new database to SQLite
  }
  // Files an earlier run created with the wider mode.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string name = text + suffix;
    struct stat st {};
    // Only regular files owned by this user that carry group or other bits are changed; for
    // example, 0644 becomes 0600. lstat keeps symbolic links from being followed.
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077))
      ::chmod(name.c_str(), st.st_mode & 0700);
  }
}
}  // namespace

Result<SqliteConnection> SqliteConnection::open(const std::filesystem::path& file, int flags) {
  keep_private(file, flags);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // db may be null when SQLite could not allocate a handle, so the message then comes from the
    // result code.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return err(message);
  }
  // Errors then carry SQLite's extended codes, for example SQLITE_BUSY_SNAPSHOT instead of
  // SQLITE_BUSY.
  sqlite3_extended_result_codes(db, 1);
  // Both this process's connections and the page's SQL connection write the file; wait for a lock
  // instead of failing at once.
  sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count()));
  return SqliteConnection(db);
}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

SqliteConnection::~SqliteConnection() {
  if (db_) sqlite3_close_v2(db_);
}

std::string SqliteConnection::last_error() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }

Result<std::optional<SqliteStatement>> SqliteConnection::prepare_next(std::string_view& sql) const {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return err(last_error());
  }
  // tail points just past the prepared statement; without a tail the whole text counts as
  // consumed. Advancing the caller's view is what lets a loop walk a text of several statements.
  sql.remove_prefix(tail ? static_cast<size_t>(tail - sql.data()) : sql.size());
  // A part holding only blanks or comments prepares with SQLITE_OK but yields no statement.
  if (!stmt) return std::optional<SqliteStatement>{};
  return std::optional<SqliteStatement>{SqliteStatement(stmt)};
}

Result<SqliteStatement> SqliteConnection::prepare(std::string_view sql) const {
  QV_TRY(stmt, prepare_next(sql));
  // Only the first statement is used; anything after it in `sql` is ignored.
  if (!stmt) return err("the statement is empty");
  return std::move(*stmt);
}

Result<int64_t> SqliteConnection::execute(std::string_view sql, const SqlParams& params) const {
  QV_TRY(stmt, prepare(sql));
  QV_TRY_VOID(stmt.bind_all(params));
  while (true) {
    // The statement is stepped to its end so that a write completes. Any rows a SELECT returns are
    // discarded.
    QV_TRY(row, stmt.step());
    if (!row) break;
  }
  // SQLite counts only the last finished INSERT, UPDATE or DELETE. For a statement of another
  // kind, this reports the count left by an earlier write.
  return static_cast<int64_t>(sqlite3_changes64(db_));
}

Status SqliteConnection::execute_batch(const std::string& sql) const {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    // sqlite3_exec stops at the first failing statement, and the statements before it stay
    // applied. Its message must be released with sqlite3_free.
    std::string text = msg ? msg : last_error();
    sqlite3_free(msg);
    return err(text);
  }
  return {};
}

}  // namespace core
