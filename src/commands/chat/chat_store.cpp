/*
 * Keeps the assistant's conversations in `chat_sessions`, one row each, holding a name, a pinned
 * flag, SQLite UTC timestamps and every message as one JSON text array. Creating a conversation or
 * unpinning one prunes the least recently used unpinned rows beyond the cap, sparing the row just
 * touched. Appending a message takes a process-wide mutex and an immediate transaction, and grows
 * the array inside SQLite with json_insert. Reads decode the array with parse_messages and show an
 * unreadable one as empty. The list builds summaries with a message count and a shortened first
 * user message.
 */
#include "commands/chat/chat_store.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <ctime>
#include <random>

#include "core/json_answer.hpp"
#include "core/json_decode.hpp"
#include "core/log.hpp"

namespace commands::chat {

using core::Error;
using core::Result;
using core::SqliteConnection;
using core::Status;

namespace {
// The same words are used whenever an id matches no row, so toggling and appending report a
// missing conversation alike.
constexpr std::string_view kNoRow = "Query returned no rows";

// Joins context and cause with ": ", for example "Failed to rename session: database is locked".
Error failed(std::string_view context, const std::string& cause) { return Error{fmt::format("{}: {}", context, cause)}; }

// Leaves the database as it was unless committed.
class ImmediateTransaction {
 public:
  // Only a reference is kept, so the connection must outlive this object.
  explicit ImmediateTransaction(const SqliteConnection& conn) : conn_(conn) {}
  // Rolls back only when begin succeeded and commit has not; a ROLLBACK error is ignored because a
  // destructor cannot report it.
  ~ImmediateTransaction() {
    if (open_) (void)conn_.execute("ROLLBACK");
  }
  Status begin() {
    // IMMEDIATE takes SQLite's write lock at the start, so the update inside cannot fail later
    // while upgrading a read lock.
    auto r = conn_.execute("BEGIN IMMEDIATE");
    if (!r.ok()) return std::move(r).take_error();
    open_ = true;
    return {};
  }
  Status commit() {
    auto r = conn_.execute("COMMIT");
    if (!r.ok()) return std::move(r).take_error();
    // `open_` is cleared only after a successful COMMIT, so a failed commit is still rolled back
    // by the destructor.
    open_ = false;
    return {};
  }

 private:
  const SqliteConnection& conn_;
  bool open_ = false;
};

// An unreadable stored array reads as no messages wherever a conversation is shown.
std::vector<ChatMessage> messages_or_empty(std::string_view messages_json) {
  // Any read failure, including the "" given for a non-text column, falls through to an empty
  // list.
  auto parsed = parse_messages(messages_json);
  return parsed.ok() ? std::move(parsed).value() : std::vector<ChatMessage>{};
}
}  // namespace

Result<ChatMessage> ChatMessage::decode(const core::json& v) {
  // A non-object is refused before any field is read; otherwise all three fields are required
  // text, and finish returns the message or the reader's error.
  if (!v.is_object()) return core::invalid_type(v, "struct ChatMessage");
  ChatMessage m;
  core::RecordReader r(v, "ChatMessage");
  r.field("role", m.role);
  r.field("content", m.content);
  r.field("timestamp", m.timestamp);
  return r.finish(std::move(m));
}

core::json ChatMessage::to_json() const {
  // Writes the same three keys decode reads, so a stored message decodes back unchanged.
  return {{"role", role}, {"content", content}, {"timestamp", timestamp}};
}

core::json ChatSession::to_json() const {
  return {{"id", id},           {"name", name},
          {"messages", core::to_json_array(messages)},   {"is_pinned", is_pinned},
          {"created_at", created_at}, {"updated_at", updated_at}};
}

core::json ChatSessionSummary::to_json() const {
  core::json out;
  out["id"] = id;
  out["name"] = name;
  // An absent preview is written as JSON null rather than left out.
  out["first_user_message"] = first_user_message ? core::json(*first_user_message) : nullptr;
  out["is_pinned"] = is_pinned;
  out["created_at"] = created_at;
  out["message_count"] = message_count;
  return out;
}

Result<std::vector<ChatMessage>> parse_messages(std::string_view messages_json) {
  core::json value;
  try {
    value = core::json::parse(messages_json);
  } catch (const core::json::exception& e) {
    // A JSON syntax error becomes an Error carrying the parser's text; shape errors come from
    // decode_json below.
    return Error{e.what()};
  }
  return core::decode_json<std::vector<ChatMessage>>(value);
}

std::string first_user_message_preview(std::string_view content) {
  // The limit is counted in bytes, not characters, so 100 ASCII letters pass whole but 34
  // three-byte characters (102 bytes) do not.
  if (content.size() <= SESSION_PREVIEW_MAX_BYTES) return std::string(content);
  size_t cut = SESSION_PREVIEW_MAX_BYTES;
  // Back off to the start of the character that spans the limit (continuation bytes are 10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(content[cut]) & 0xC0) == 0x80) --cut;
  // Example: with a three-byte character in bytes 98 to 100, `cut` steps back from 100 to 98, so
  // 98 bytes plus "..." are kept; the result can run 3 bytes past the limit.
  return std::string(content.substr(0, cut)) + "...";
}

std::string utc_timestamp_now() {
  // gmtime_r gives UTC, and the format matches SQLite's CURRENT_TIMESTAMP text, so message times
  // and row times read alike.
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  return fmt::format("{:%Y-%m-%d %H:%M:%S}", tm);
}

std::string new_session_id() {
  // Each thread seeds its own engine once, from eight random_device words, the first time it makes
  // an id; threads share no generator state.
  static thread_local std::mt19937_64 engine{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  uint64_t hi = engine(), lo = engine();
  hi = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
  // Shape 8-4-4-4-12 hex: the top 32 bits of `hi`, its next 16, its low 16 (starting with 4), the
  // top 16 of `lo` (starting with 8, 9, a or b), then its low 48.
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xFFFF, hi & 0xFFFF, lo >> 48,
                     lo & 0xFFFFFFFFFFFFULL);
}

Status prune_unpinned_sessions(const SqliteConnection& conn, const std::string& keep_id) {
  auto count = core::query_one_row<int32_t>(conn, "SELECT COUNT(*) FROM chat_sessions WHERE is_pinned = 0", {});
  if (!count.ok()) return failed("Failed to count sessions", count.error());
  // A missing row counts as zero unpinned conversations.
  int64_t unpinned = count->has_value() ? std::get<0>(**count) : 0;
  // Nothing is deleted at or below the cap; with 12 unpinned rows, LIMIT receives 2 and the two
  // least recently updated rows other than `keep_id` go.
  if (unpinned <= MAX_UNPINNED_SESSIONS) return {};
  // Least recently used first; times have one-second resolution, so the id orders ties the same way
  // every time. The conversation the caller just touched is never the one that goes.
  auto deleted = conn.execute(
      "DELETE FROM chat_sessions WHERE id IN (\n"
      "SELECT id FROM chat_sessions\n"
      "WHERE is_pinned = 0 AND id <> ?\n"
      "ORDER BY updated_at ASC, id ASC\n"
      "LIMIT ?\n"
      ")",
      {keep_id, unpinned - MAX_UNPINNED_SESSIONS});
  if (!deleted.ok()) return failed("Failed to delete old sessions", deleted.error());
  return {};
}

Result<std::string> create_chat_session(const SqliteConnection& conn, const std::string& name) {
  // The id is made here rather than by SQLite, so it can be returned and spared by the prune
  // without reading the row back.
  std::string id = new_session_id();
  auto inserted = conn.execute(
      "INSERT INTO chat_sessions (id, name, messages_json, is_pinned, created_at, updated_at)\n"
      "VALUES (?, ?, '[]', 0, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)",
      {id, name});
  // Starts with an empty array and unpinned, so a new conversation counts toward the cap at once.
  if (!inserted.ok()) return failed("Failed to create session", inserted.error());
  // The new row stays even when the prune fails.
  QV_TRY_VOID(prune_unpinned_sessions(conn, id));
  return id;
}

Result<std::vector<ChatSessionSummary>> get_chat_sessions(const SqliteConnection& conn) {
  auto prepared = conn.prepare(
      // A stored value of another kind than text (a BLOB written by hand) reads as no messages instead
      // of failing the whole list.
      "SELECT id, name, iif(typeof(messages_json) = 'text', messages_json, ''), is_pinned, created_at\n"
      "FROM chat_sessions\n"
      "ORDER BY is_pinned DESC, created_at DESC");
  // Listing order is fixed by the query: pinned first, then newest created.
  if (!prepared.ok()) return failed("Failed to prepare query", prepared.error());
  auto& stmt = *prepared;
  std::vector<ChatSessionSummary> out;
  // `first` picks the error wording: a failure on the first step reads "Failed to query sessions",
  // a later one "Failed to collect sessions".
  for (bool first = true;; first = false) {
    auto has_row = stmt.step();
    if (!has_row.ok()) return failed(first ? "Failed to query sessions" : "Failed to collect sessions", has_row.error());
    if (!*has_row) break;
    auto row = core::read_row<std::string, std::string, std::string, int32_t, std::string>(stmt);
    // A row with a value of another kind (written by hand or by another program) is left out of the
    // list; the others are still listed.
    if (!row.ok()) {
      // Column 0 is read alone so the log can still name the skipped row.
      auto id = stmt.column<std::string>(0);
      core::diag("[chat] conversation {} is left out of the list: {}", id.ok() ? *id : "(id unreadable)", row.error());
      continue;
    }
    auto& [id, name, messages_json, pinned, created_at] = *row;
    ChatSessionSummary s{std::move(id), std::move(name), std::nullopt, pinned != 0, std::move(created_at), 0};
    auto messages = messages_or_empty(messages_json);
    // The count covers messages of every role; an unreadable array gives 0 and no preview.
    s.message_count = messages.size();
    for (const auto& m : messages) {
      // Only the first message whose role is exactly "user" is previewed; assistant messages
      // before it are passed over.
      if (m.role == "user") {
        s.first_user_message = first_user_message_preview(m.content);
        break;
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

Result<std::optional<ChatSession>> get_chat_session(const SqliteConnection& conn, const std::string& session_id) {
  auto row = query_chat_session_row(conn, session_id);
  if (!row.ok()) return failed("Failed to get session", row.error());
  // An unknown id gives an empty optional, not an error.
  if (!row->has_value()) return std::optional<ChatSession>{};
  auto& r = **row;
  // A column that holds no text reads as "" and so shows as a conversation with no messages.
  return std::optional<ChatSession>{ChatSession{std::move(r.id), std::move(r.name), messages_or_empty(r.messages_json),
                                                r.is_pinned != 0, std::move(r.created_at), std::move(r.updated_at)}};
}

Status add_message_to_session(const SqliteConnection& conn, const std::string& session_id, const std::string& role,
                              const std::string& content) {
  std::string message;
  try {
    // The message is encoded and timestamped before waiting on the mutex or the transaction.
    message = ChatMessage{role, content, utc_timestamp_now()}.to_json().dump();
  } catch (const core::json::exception& e) {
    return failed("Failed to serialize messages", e.what());
  }
  // This process's appends take turns here, so none of them spends the lock wait meant for other
  // writers of the file (the page's own SQL connection).
  static std::mutex appends;
  std::lock_guard turn(appends);
  ImmediateTransaction tx(conn);
  // On this early return nothing has changed and the transaction was never opened.
  if (auto begun = tx.begin(); !begun.ok()) return failed("Failed to get session", begun.error());
  // The message goes onto the end of the stored array inside SQLite: nothing of the conversation is
  // copied out, decoded or encoded again here. An array this store cannot read is left as it is.
  auto appended = conn.execute(
      "UPDATE chat_sessions\n"
      "SET messages_json = json_insert(messages_json, '$[#]', json(?)), updated_at = CURRENT_TIMESTAMP\n"
      "WHERE id = ? AND typeof(messages_json) = 'text' AND json_valid(messages_json)\n"
      "AND json_type(messages_json) = 'array' AND NOT EXISTS (\n"
      "SELECT 1 FROM json_each(messages_json) AS m WHERE m.type <> 'object'\n"
      "OR json_type(m.value, '$.role') IS NOT 'text' OR json_type(m.value, '$.content') IS NOT 'text'\n"
      "OR json_type(m.value, '$.timestamp') IS NOT 'text')",
      {message, session_id});
  if (!appended.ok()) return failed("Failed to update session", appended.error());
  // Zero changed rows means either no such id or an array the WHERE refused; the read below tells
  // which, and returning leaves the destructor to roll back.
  if (*appended == 0) {
    auto stored = query_session_messages_json(conn, session_id);
    if (!stored.ok()) return failed("Failed to read session messages", stored.error());
    if (!stored->has_value()) return failed("Failed to get session", std::string(kNoRow));
    auto messages = parse_messages(**stored);
    // When parse_messages accepts text that the SQL check refused, the cause reads "not an array
    // of messages".
    return failed("Failed to read session messages", messages.ok() ? "not an array of messages" : messages.error());
  }
  if (auto committed = tx.commit(); !committed.ok()) return failed("Failed to update session", committed.error());
  return {};
}

Status rename_chat_session(const SqliteConnection& conn, const std::string& session_id, const std::string& new_name) {
  // An unknown id updates nothing and still returns success.
  auto r = conn.execute("UPDATE chat_sessions SET name = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                        {new_name, session_id});
  if (!r.ok()) return failed("Failed to rename session", r.error());
  return {};
}

Result<bool> toggle_pin_session(const SqliteConnection& conn, const std::string& session_id) {
  auto stored = query_session_is_pinned(conn, session_id);
  if (!stored.ok()) return failed("Failed to get session", stored.error());
  if (!stored->has_value()) return failed("Failed to get session", std::string(kNoRow));
  // A stored 0 becomes pinned; any other value becomes unpinned.
  bool pinned = **stored == 0;
  auto r = conn.execute("UPDATE chat_sessions SET is_pinned = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                        {int64_t{pinned ? 1 : 0}, session_id});
  if (!r.ok()) return failed("Failed to toggle pin", r.error());
  // Only unpinning prunes, sparing this conversation, because only then can the unpinned count
  // grow.
  if (!pinned) QV_TRY_VOID(prune_unpinned_sessions(conn, session_id));
  return pinned;
}

Status delete_chat_session(const SqliteConnection& conn, const std::string& session_id) {
  // Deleting an unknown id is not an error.
  auto r = conn.execute("DELETE FROM chat_sessions WHERE id = ?", {session_id});
  if (!r.ok()) return failed("Failed to delete session", r.error());
  return {};
}

Result<uint64_t> clear_unpinned_sessions(const SqliteConnection& conn) {
  // Pinned rows stay; the result is the number of rows SQLite reports deleted.
  auto r = conn.execute("DELETE FROM chat_sessions WHERE is_pinned = 0");
  if (!r.ok()) return failed("Failed to clear sessions", r.error());
  return static_cast<uint64_t>(*r);
}

core::RowRead<ChatSessionRow> query_chat_session_row(const SqliteConnection& conn, const std::string& session_id) {
  // A non-text messages column is read as "" so the row still loads and its messages show as
  // empty.
  return core::query_row_as<ChatSessionRow, std::string, std::string, std::string, int32_t, std::string, std::string>(
      conn, "SELECT id, name, iif(typeof(messages_json) = 'text', messages_json, ''), is_pinned, created_at, updated_at "
      "FROM chat_sessions WHERE id = ?",
      {session_id}, [](std::string id, std::string name, std::string msgs, int32_t pinned, std::string c, std::string u) {
        return ChatSessionRow{std::move(id), std::move(name), std::move(msgs), pinned, std::move(c), std::move(u)};
      });
}

core::RowRead<std::string> query_session_messages_json(const SqliteConnection& conn, const std::string& session_id) {
  return core::query_single_value<std::string>(conn, "SELECT messages_json FROM chat_sessions WHERE id = ?",
                                               {session_id});
}

core::RowRead<int32_t> query_session_is_pinned(const SqliteConnection& conn, const std::string& session_id) {
  return core::query_single_value<int32_t>(conn, "SELECT is_pinned FROM chat_sessions WHERE id = ?", {session_id});
}

}  // namespace commands::chat
