#include "core/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A byte that is not part of a valid UTF-8 sequence is ordinary text: never white space, never dropped.
TEST(UnicodeText, TrimKeepsStrayBytesAndRemovesRealSpace) {
  const struct {
    std::string in, trimmed, leading_trimmed;
  } cases[] = {
      {" \x80 ", "\x80", "\x80 "},
      {"a \x80 ", "a \x80", "a \x80 "},
      {"\x80", "\x80", "\x80"},
      {"\xC2 ", "\xC2", "\xC2 "},                  // a lead byte without its continuation
      {" \xE2\x80", "\xE2\x80", "\xE2\x80"},       // a space's first two bytes only
      {"\xE2\x80" "A", "\xE2\x80" "A", "\xE2\x80" "A"},  // not U+2001: A is no continuation byte
      {"\xC2\xA0x\xE3\x80\x80", "x", "x\xE3\x80\x80"},   // U+00A0 and U+3000 are white space
      {"\t\r\n x \xE2\x80\xA8", "x", "x \xE2\x80\xA8"},
      {"  ", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::trim_white_space(c.in), c.trimmed) << testing::PrintToString(c.in);
    EXPECT_EQ(core::trim_leading_white_space(c.in), c.leading_trimmed) << testing::PrintToString(c.in);
  }
  EXPECT_EQ(core::split_white_space("a\xE2\x80" "b c"), (std::vector<std::string_view>{"a\xE2\x80" "b", "c"}));
  EXPECT_EQ(core::count_words("\x80 \x80"), 2u);
}
