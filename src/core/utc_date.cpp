/*
 * Writes UTC calendar days as zero-padded year-month-day texts and reads them back, and reads RFC
 * 3339 timestamps into UTC seconds. Both parsers read each numeric field with read_digits, which
 * bounds its digit count, then hand year, month and day to civil_day, which rejects dates the
 * calendar lacks.
 */
#include "core/utc_date.hpp"

#include <fmt/format.h>

#include <ctime>

namespace core {

std::string utc_date(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  // gmtime_r breaks the time down in UTC whatever the process's local zone is.
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace core

namespace core {

std::string utc_date(std::chrono::sys_days day) {
  std::chrono::year_month_day ymd{day};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

namespace {
// Reads between `min_digits` and `max_digits` ASCII digits at `pos`.
std::optional<int> read_digits(std::string_view s, size_t& pos, size_t min_digits, size_t max_digits) {
  // Reading stops after `max_digits`, so "20245" yields 2024 with `pos` left on the "5"; fewer
  // than `min_digits` digits yields nothing.
  size_t start = pos;
  int value = 0;
  while (pos < s.size() && pos - start < max_digits && s[pos] >= '0' && s[pos] <= '9') value = value * 10 + (s[pos++] - '0');
  if (pos - start < min_digits) return std::nullopt;
  return value;
}

std::optional<std::chrono::sys_days> civil_day(int y, int m, int d) {
  std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                  std::chrono::day{static_cast<unsigned>(d)}};
  // ok() rejects month 13, day 0 and days past the month's end, such as 2023-02-29.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days{ymd};
}
}  // namespace

Result<std::chrono::sys_days> parse_calendar_date(std::string_view text) {
  size_t pos = 0;
  int parts[3] = {0, 0, 0};
  const size_t max_digits[3] = {4, 2, 2};
  // Before month and day a "-" is required. Text that ends there gives "premature end of input"
  // ("2024-"), while any other character gives "input contains invalid characters" ("2024/02").
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size()) return err("premature end of input");
      if (text[pos] != '-') return err("input contains invalid characters");
      ++pos;
    }
    if (pos >= text.size()) return err("premature end of input");
    auto v = read_digits(text, pos, 1, max_digits[i]);
    if (!v) return err("input contains invalid characters");
    parts[i] = *v;
  }
  // Day reads at most two digits, so "2024-02-290" stops before the "0" and fails here as trailing
  // input.
  if (pos != text.size()) return err("trailing input");
  auto day = civil_day(parts[0], parts[1], parts[2]);
  if (!day) return err("input is out of range");
  return *day;
}

std::optional<std::chrono::sys_seconds> parse_rfc3339(std::string_view s) {
  size_t pos = 0;
  auto expect = [&](char c) {
    if (pos < s.size() && s[pos] == c) return ++pos, true;
    return false;
  };
  auto y = read_digits(s, pos, 4, 4);
  if (!y || !expect('-')) return std::nullopt;
  auto mo = read_digits(s, pos, 2, 2);
  if (!mo || !expect('-')) return std::nullopt;
  auto d = read_digits(s, pos, 2, 2);
  // Date and time may be joined by "T", "t" or a blank.
  if (!d || pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
  ++pos;
  auto h = read_digits(s, pos, 2, 2);
  if (!h || !expect(':')) return std::nullopt;
  auto mi = read_digits(s, pos, 2, 2);
  if (!mi || !expect(':')) return std::nullopt;
  auto sec = read_digits(s, pos, 2, 2);
  if (!sec) return std::nullopt;
  // At least one digit must follow the ".", but none of them enters the result.
  if (expect('.')) {
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  int offset_minutes = 0;
  if (expect('Z') || expect('z')) {
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int sign = s[pos++] == '-' ? -1 : 1;
    auto oh = read_digits(s, pos, 2, 2);
    if (!oh || !expect(':')) return std::nullopt;
    auto om = read_digits(s, pos, 2, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    offset_minutes = sign * (*oh * 60 + *om);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  auto day = civil_day(*y, *mo, *d);
  // Field ranges are checked only after the whole text has matched, so an out-of-range value and a
  // malformed text both give nothing.
  if (!day || *h > 23 || *mi > 59 || *sec > 60) return std::nullopt;
  // A leap second (:60) reads as the last second of its minute.
  std::chrono::sys_seconds local = *day + std::chrono::hours(*h) + std::chrono::minutes(*mi) +
                                   std::chrono::seconds(std::min(*sec, 59));
  // Subtracting the offset gives UTC: "09:00:00+02:00" has an offset of 120 minutes and becomes
  // 07:00:00, while "-05:00" adds five hours.
  return local - std::chrono::minutes(offset_minutes);
}

}  // namespace core
