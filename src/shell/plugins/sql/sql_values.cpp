#include "shell/plugins/sql/sql_values.hpp"

#include <glib.h>

#include <limits>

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

// TEXT may hold any bytes; the answer must be valid JSON text.
std::string valid_utf8(std::string s) {
  if (g_utf8_validate_len(s.data(), s.size(), nullptr)) return s;
  gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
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

json row_object(const core::SqliteStatement& stmt) {
  json row = json::object();
  for (int i = 0; i < stmt.column_count(); ++i) {
    const char* name = stmt.column_name(i);
    json& cell = row[name ? name : ""];
    switch (stmt.column_type(i)) {
      // The stored kind was just read, so these typed reads cannot fail.
      case SQLITE_INTEGER: cell = stmt.column<int64_t>(i).value(); break;
      case SQLITE_FLOAT: cell = stmt.column<double>(i).value(); break;
      case SQLITE_TEXT: cell = valid_utf8(stmt.column<std::string>(i).value()); break;
      case SQLITE_BLOB: {
        std::string bytes = stmt.column_bytes(i);
        cell = json::array();
        for (unsigned char b : bytes) cell.push_back(b);
        break;
      }
      default: cell = nullptr;
    }
  }
  return row;
}

}  // namespace shell::sql
