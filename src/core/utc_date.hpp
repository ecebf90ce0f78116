#pragma once
// Calendar days in UTC as "%Y-%m-%d" texts (text order is date order).
#include <chrono>
#include <string>

namespace core {

std::string utc_date(std::chrono::system_clock::time_point when);
inline std::string utc_date_today() { return utc_date(std::chrono::system_clock::now()); }

}  // namespace core
