#include "shell/plugins/sql/sql_values.hpp"

#include <glib.h>

#include <limits>

namespace shell::sql {

using nlohmann::json;

namespace {
core::Status bind_one(db::Statement& stmt, int index, const json& v) {
  switch (v.type()) {
    case json::value_t::null: return stmt.bind_null(index);
    case json::value_t::boolean: return stmt.bind_int(index, v.get<bool>() ? 1 : 0);
    case json::value_t::number_integer: return stmt.bind_int(index, v.get<int64_t>());
    case json::value_t::number_unsigned: {
      uint64_t u = v.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return stmt.bind_int(index, static_cast<int64_t>(u));
      return stmt.bind_double(index, static_cast<double>(u));
    }
    case json::value_t::number_float: return stmt.bind_double(index, v.get<double>());
    case json::value_t::string: return stmt.bind_text(index, v.get_ref<const std::string&>());
    default: return stmt.bind_text(index, v.dump());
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

core::Status bind_values(db::Statement& stmt, const std::vector<json>& values, size_t first) {
  int n = stmt.parameter_count();
  for (int i = 1; i <= n; ++i) {
    size_t at = first + static_cast<size_t>(i - 1);
    if (at >= values.size()) break;  // checked by the caller against the whole query
    QV_TRY_VOID(bind_one(stmt, i, values[at]));
  }
  return {};
}

json row_object(const db::Statement& stmt) {
  json row = json::object();
  for (int i = 0; i < stmt.column_count(); ++i) {
    const char* name = stmt.column_name(i);
    json& cell = row[name ? name : ""];
    switch (stmt.column_type(i)) {
      case SQLITE_INTEGER: cell = stmt.column_int(i); break;
      case SQLITE_FLOAT: cell = stmt.column_double(i); break;
      case SQLITE_TEXT: cell = valid_utf8(stmt.column_text(i)); break;
      case SQLITE_BLOB: {
        std::string bytes = stmt.column_blob(i);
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
