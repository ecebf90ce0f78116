#pragma once
// The rows the fake's read-only tables start with: `app_config`, `niches`, `trending_niches`.
#include <map>
#include <string>

#include "account/rest_query.hpp"

namespace fakes::account {

// Times are relative to now (one niche is published a week from now, so it stays hidden).
std::map<std::string, Table> seed_tables(const std::string& min_version);

}  // namespace fakes::account
