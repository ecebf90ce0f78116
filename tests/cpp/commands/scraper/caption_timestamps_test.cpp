// Timestamp-like numbers (Unicode-aware) replaced by blanks, white space collapsed.
#include "commands/scraper/caption_timestamps.hpp"

#include <gtest/gtest.h>

using namespace commands;

TEST(CaptionTimestamps, StripTimestamps) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"meet at 10:30 today", "meet at today"},
      {"at 1:02:03.456 or 00:01,500 or 62.500 or 1.500", "at or or or 1.500"},
      {"cue 12 --> 34 end", "cue end"},
      {"x12:34y and 12:345", "x12:34y and 12:345"},  // no word boundary around them
      {"\u0661\u0660:\u0663\u0660 pm", "pm"},        // Arabic-Indic digits are digits
      {"\u00e912:34", "\u00e912:34"},                // é is a word character: no boundary
      {"\u00a0a\u2003 b\u3000", "a b"},              // Unicode white space collapses
      {"12:30\u00a0pm", "pm"},
      {"at 10:30 \u00e9t\u00e9", "at \u00e9t\u00e9"},
      {"9\u00a0--> 10 a", "a"},
      {"\xFF 10:30", "\xFF"},
      {"1:2:3 12:34:56:78", "1:2:3 :78"},
      {"5 --> 6 --> 7", "--> 7"},
      {"12.345:10 x", ":10 x"},
      {"1:23.456 1:23:45,678 1:23:4", ":4"},
      {"12:34,567x 12:34.5678", ",567x .5678"},
      {"a_12:30 _", "a_12:30 _"},
      // Runs that only one of the patterns can touch, and one that two can.
      {"10:30-11:00 and 12.500-13.250", "- and -"},
      {"from 9:00. to 12.500, ok", "from . to , ok"},
      {"at 10:30.250.125 or 99.125:30", "at .125 or :30"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_timestamps(c.in), c.out) << c.in;
}
