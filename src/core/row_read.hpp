#pragma once
// Reads of exactly one row into a store's own row type: each answers the row, or nothing when there is
// none (each caller decides what that means), or the SQLite error (parameter count, column type, ...).
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace core {

template <class T>
using RowRead = Result<std::optional<T>>;

// Runs the read for columns Ts and builds the caller's row from them, keeping "no row" and errors apart.
template <class Row, class... Ts, class Make>
RowRead<Row> query_row_as(const SqliteConnection& conn, std::string_view sql, const SqlParams& params, Make make) {
  auto r = query_one_row<Ts...>(conn, sql, params);
  if (!r.ok()) return std::move(r).take_error();
  if (!r->has_value()) return std::optional<Row>{};
  return std::optional<Row>{std::apply(make, std::move(**r))};
}

// The one column of the one row.
template <class T>
RowRead<T> query_single_value(const SqliteConnection& conn, std::string_view sql, const SqlParams& params) {
  return query_row_as<T, T>(conn, sql, params, [](T v) { return v; });
}

}  // namespace core
