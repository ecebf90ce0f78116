#pragma once
// The fake's tables, shared between the data API (reads) and the test controls (replacing rows).
#include "core/json.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "account/rest_query.hpp"

namespace fakes::account {

class TableStore {
 public:
  explicit TableStore(std::map<std::string, Table> tables) : tables_(std::move(tables)) {}

  std::optional<Table> table(const std::string& name) const;
  // Replaces the rows of a table (created when new); columns the rows bring are added. False unless
  // `rows` is an array of objects.
  bool replace_rows(const std::string& name, const core::json& rows);
  // Sets one `app_config` value; a null value removes the row.
  void set_config(const std::string& key, const core::json& value);

 private:
  mutable std::mutex mu_;
  std::map<std::string, Table> tables_;
};

}  // namespace fakes::account
