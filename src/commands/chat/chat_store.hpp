#pragma once
// The home-page assistant's conversations: one `chat_sessions` row per conversation, its messages as one
// JSON array in a text column, a pinned flag and a cap on the unpinned conversations kept.
#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/row_read.hpp"
#include "core/sqlite.hpp"

namespace commands::chat {

inline constexpr int64_t MAX_UNPINNED_SESSIONS = 10;
inline constexpr size_t SESSION_PREVIEW_MAX_BYTES = 100;

// A stored message; `timestamp` is UTC "%Y-%m-%d %H:%M:%S".
struct ChatMessage {
  std::string role;
  std::string content;
  std::string timestamp;

  static core::Result<ChatMessage> decode(const core::json& v);
  core::json to_json() const;
};

struct ChatSession {
  std::string id;
  std::string name;
  std::vector<ChatMessage> messages;
  bool is_pinned = false;
  std::string created_at;
  std::string updated_at;

  core::json to_json() const;
};

struct ChatSessionSummary {
  std::string id;
  std::string name;
  std::optional<std::string> first_user_message;
  bool is_pinned = false;
  std::string created_at;
  uint64_t message_count = 0;

  core::json to_json() const;
};

// The stored array read strictly: not JSON, not an array, or an element lacking `role`, `content` or
// `timestamp` fails with the reader's message.
core::Result<std::vector<ChatMessage>> parse_messages(std::string_view messages_json);

// At most 100 bytes of `content`; a longer one is cut at a character boundary and ends in "...".
std::string first_user_message_preview(std::string_view content);

// The current time as the stored UTC text.
std::string utc_timestamp_now();

// Random version-4 UUID, lower-case hyphenated.
std::string new_session_id();

// The operations behind the commands, on one connection each.
core::Result<std::string> create_chat_session(const core::SqliteConnection& conn, const std::string& name);
core::Result<std::vector<ChatSessionSummary>> get_chat_sessions(const core::SqliteConnection& conn);
core::Result<std::optional<ChatSession>> get_chat_session(const core::SqliteConnection& conn,
                                                          const std::string& session_id);
core::Status add_message_to_session(const core::SqliteConnection& conn, const std::string& session_id,
                                    const std::string& role, const std::string& content);
core::Status rename_chat_session(const core::SqliteConnection& conn, const std::string& session_id,
                                 const std::string& new_name);
core::Result<bool> toggle_pin_session(const core::SqliteConnection& conn, const std::string& session_id);
core::Status delete_chat_session(const core::SqliteConnection& conn, const std::string& session_id);
core::Result<uint64_t> clear_unpinned_sessions(const core::SqliteConnection& conn);

// Deletes the least recently used unpinned conversations beyond ten, never `keep_id`.
core::Status prune_unpinned_sessions(const core::SqliteConnection& conn, const std::string& keep_id);

// One conversation's row as stored; `messages_json` is "" when the column holds no text.
struct ChatSessionRow {
  std::string id;
  std::string name;
  std::string messages_json;
  int32_t is_pinned = 0;
  std::string created_at;
  std::string updated_at;
};

// Single-row reads of one conversation (nothing for an unknown id).
core::RowRead<ChatSessionRow> query_chat_session_row(const core::SqliteConnection& conn, const std::string& session_id);
core::RowRead<std::string> query_session_messages_json(const core::SqliteConnection& conn,
                                                       const std::string& session_id);
core::RowRead<int32_t> query_session_is_pinned(const core::SqliteConnection& conn, const std::string& session_id);

}  // namespace commands::chat
