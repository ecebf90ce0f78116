// Byte cuts at character boundaries, calendar dates and RFC 3339 instants.
#include <gtest/gtest.h>

#include "core/unicode_text.hpp"
#include "core/utc_date.hpp"

using namespace core;
using namespace std::chrono;

TEST(Utf8Prefix, CutsAtACharacterBoundaryWithinTheLimit) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    std::string text;
    size_t max;
    std::string expected;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"abcdef", 4, "abcd"},
      {"ab" + euro, 3, "ab"},   // the cut falls after the lead byte
      {"ab" + euro, 4, "ab"},   // inside the character
      {"ab" + euro, 5, "ab" + euro},
      {"ab" + euro + "c", 5, "ab" + euro},
      {"\xF0\x9F\x8E\xAF" "x", 3, ""},   // a four-byte character cut at any point inside
      {"a\x80\x80\x80\x80" "b", 3, "a\x80\x80"},  // stray continuation bytes are characters of their own
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix_bytes(c.text, c.max), c.expected) << c.text << " / " << c.max;

  EXPECT_EQ(utf8_prefix_chars("a" + euro + "bc", 2), "a" + euro);
  EXPECT_EQ(utf8_prefix_chars("ab", 5), "ab");
}

TEST(CalendarDate, ReadsYearMonthDayAndRefusesImpossibleDays) {
  struct Case {
    std::string text;
    std::string expected;  // the date written back, or the error
  } cases[] = {
      {"2024-02-29", "2024-02-29"},
      {"2024-1-05", "2024-01-05"},
      {"2024-02-30", "input is out of range"},
      {"2023-02-29", "input is out of range"},
      {"2024-13-01", "input is out of range"},
      {"2024-05", "premature end of input"},
      {"2024-05-01x", "trailing input"},
      {"2024/05/01", "input contains invalid characters"},
      {"", "premature end of input"},
  };
  for (const auto& c : cases) {
    auto r = parse_calendar_date(c.text);
    EXPECT_EQ(r.ok() ? utc_date(*r) : r.error(), c.expected) << c.text;
  }
}

TEST(Rfc3339, ReadsInstantsWithZones) {
  const sys_seconds base = sys_days{2024y / May / 10} + hours(7);
  struct Case {
    std::string text;
    std::optional<sys_seconds> expected;
  } cases[] = {
      {"2024-05-10T07:00:00Z", base},
      {"2024-05-10T07:00:00.123Z", base},
      {"2024-05-10T09:30:00+02:30", base},
      {"2024-05-10T02:00:00-05:00", base},
      {"2024-05-10t07:00:00z", base},
      {"2024-05-10T07:00:00", std::nullopt},  // no zone
      {"2024-05-10", std::nullopt},
      {"2024-02-30T00:00:00Z", std::nullopt},
      {"2024-05-10T24:00:00Z", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.expected) << c.text;
}
