#pragma once
// Calendar days in UTC as "%Y-%m-%d" texts (text order is date order).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace core {

std::string utc_date(std::chrono::system_clock::time_point when);
inline std::string utc_date_today() { return utc_date(std::chrono::system_clock::now()); }
std::string utc_date(std::chrono::sys_days day);

// A calendar date written year-month-day ("2024-02-29"; month and day may have one digit). Errors
// describe the problem: "input contains invalid characters", "input is out of range" (2024-02-30),
// "premature end of input", "trailing input".
Result<std::chrono::sys_days> parse_calendar_date(std::string_view text);

// An RFC 3339 date-time with its zone ("2024-05-10T07:00:00Z", "...T09:00:00.5+02:00"), as an instant;
// nothing when the text is not one. Fractions of a second are dropped.
std::optional<std::chrono::sys_seconds> parse_rfc3339(std::string_view text);

}  // namespace core
