#include "shell/plugins/sql/sql_values.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace shell::sql {

using core::json;

namespace {
core::SqlValue sql_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return nullptr;
    case json::value_t::boolean: return int64_t{v.get<bool>() ? 1 : 0};
    case json::value_t::number_integer: return v.get<int64_t>();
    case json::value_t::number_unsigned: {
      uint64_t u = v.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
      return static_cast<double>(u);
    }
    case json::value_t::number_float: return v.get<double>();
    case json::value_t::string: return v.get<std::string>();
    default: return v.dump();
  }
}

constexpr char kHex[] = "0123456789abcdef";

// Eight bytes at a time: whether any of them is at or above 0x80, or needs an escape in a JSON string
// (below 0x20, '"' or '\').
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;
uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
bool any_non_ascii(uint64_t w) { return (w & kHighBits) != 0; }
bool any_to_escape(uint64_t w) {
  auto any_zero = [](uint64_t x) { return ((x - kOnes) & ~x & kHighBits) != 0; };
  return (((w - kOnes * 0x20) & ~w & kHighBits) != 0) || any_zero(w ^ (kOnes * '"')) || any_zero(w ^ (kOnes * '\\'));
}

bool valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i + 8 <= text.size() && !any_non_ascii(load8(text.data() + i))) i += 8;
  return g_utf8_validate_len(text.data() + i, text.size() - i, nullptr);
}

// Appends `text` as a JSON string. TEXT may hold any bytes; the answer must be valid JSON text, so
// invalid UTF-8 (and NUL) becomes U+FFFD first.
void append_json_string(std::string& out, std::string_view text) {
  gchar* fixed = nullptr;
  if (!valid_utf8(text)) {
    fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    text = fixed;
  }
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size() && !any_to_escape(load8(text.data() + i))) {
      i += 8;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.data() + run, i - run);
    run = ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {  // the other bytes below 0x20
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
  g_free(fixed);
}

void append_integer(std::string& out, int64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
}  // namespace

core::Status bind_values(core::SqliteStatement& stmt, const std::vector<json>& values, size_t first) {
  core::SqlParams params;
  int n = stmt.parameter_count();
  for (int i = 1; i <= n; ++i) {
    size_t at = first + static_cast<size_t>(i - 1);
    if (at >= values.size()) break;  // checked by the caller against the whole query
    params.push_back(sql_value(values[at]));
  }
  return stmt.bind_all(params);
}

RowsWriter::RowsWriter(size_t expected_size) {
  out_.reserve(expected_size);
  out_ += '[';
}

void RowsWriter::start_statement(const core::SqliteStatement& stmt) {
  members_.clear();
  const int columns = stmt.column_count();
  for (int i = 0; i < columns; ++i) {
    const char* name = stmt.column_name(i);
    std::string key = name ? name : "";
    auto same = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.key == key; });
    if (same != members_.end()) {
      same->column = i;
      continue;
    }
    members_.push_back({std::move(key), i});
  }
  // Names are written as every other answer's object keys are: bytes that are not UTF-8 as U+FFFD.
  for (size_t m = 0; m < members_.size(); ++m)
    members_[m].key = (m ? "," : "") + json(members_[m].key).dump(-1, ' ', false, json::error_handler_t::replace) + ":";
}

void RowsWriter::add_row(const core::SqliteStatement& stmt) {
  sqlite3_stmt* s = stmt.handle();
  out_ += first_row_ ? "{" : ",{";
  first_row_ = false;
  for (const Member& m : members_) {
    out_ += m.key;
    const int i = m.column;
    switch (sqlite3_column_type(s, i)) {
      case SQLITE_INTEGER: append_integer(out_, sqlite3_column_int64(s, i)); break;
      // The same digits as any other number of an answer (shortest round trip; null when not finite).
      case SQLITE_FLOAT: out_ += json(sqlite3_column_double(s, i)).dump(); break;
      case SQLITE_TEXT: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        append_json_string(out_, std::string_view(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, i))));
        break;
      }
      case SQLITE_BLOB: {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(s, i));
        const int n = sqlite3_column_bytes(s, i);
        out_ += '[';
        for (int b = 0; b < n; ++b) {
          if (b) out_ += ',';
          append_integer(out_, bytes[b]);
        }
        out_ += ']';
        break;
      }
      default: out_ += "null";
    }
  }
  out_ += '}';
}

std::string RowsWriter::finish() {
  out_ += ']';
  return std::move(out_);
}

}  // namespace shell::sql
