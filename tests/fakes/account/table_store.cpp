/*
 * Holds the fake's tables behind a single mutex that every member function locks. table() hands
 * out copies, so callers work with a snapshot while replace_rows and set_config change the stored
 * tables in place.
 */
#include "account/table_store.hpp"

#include <algorithm>

namespace fakes::account {

using core::json;

std::optional<Table> TableStore::table(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = tables_.find(name);
  if (it == tables_.end()) return std::nullopt;
  return it->second;
}

bool TableStore::replace_rows(const std::string& name, const json& rows) {
  // The input is checked before the lock is taken. A false return leaves the store unchanged.
  if (!rows.is_array()) return false;
  for (const auto& r : rows)
    if (!r.is_object()) return false;
  std::lock_guard lock(mu_);
  // operator[] creates an empty table when the name is new.
  Table& t = tables_[name];
  t.rows.assign(rows.begin(), rows.end());
  // Existing columns are kept even when no new row has them. New ones are appended in the order
  // the rows yield them, without duplicates.
  for (const auto& r : rows)
    for (const auto& [column, v] : r.items())
      if (std::find(t.columns.begin(), t.columns.end(), column) == t.columns.end()) t.columns.push_back(column);
  return true;
}

void TableStore::set_config(const std::string& key, const json& value) {
  std::lock_guard lock(mu_);
  Table& t = tables_["app_config"];
  if (t.columns.empty()) t.columns = {"key", "value"};
  // Only the first row with a matching key is updated or erased.
  auto it = std::find_if(t.rows.begin(), t.rows.end(), [&](const json& r) { return r.value("key", "") == key; });
  if (value.is_null()) {
    if (it != t.rows.end()) t.rows.erase(it);
  } else if (it != t.rows.end()) {
    (*it)["value"] = value;
  } else {
    t.rows.push_back({{"key", key}, {"value", value}});
  }
}

}  // namespace fakes::account
