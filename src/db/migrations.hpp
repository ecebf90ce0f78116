#pragma once
// The numbered schema migrations of quorvantis.db. All are "up" migrations; the schema only grows.
#include <cstdint>
#include <string>
#include <vector>

namespace db {

struct Migration {
  int64_t version;
  std::string description;
  std::string sql;  // one or more statements, applied in one transaction
};

// The 23 migrations in version order (1 to 23, no gaps).
const std::vector<Migration>& quorvantis_migrations();

}  // namespace db
