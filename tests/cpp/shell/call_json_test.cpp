// The reading both transports give a call's JSON text before any command runs (the window's message
// is {cmd, args}, one level above the arguments; serve mode's body is the arguments).
#include <gtest/gtest.h>

#include "shell/invoke.hpp"

using core::json;

TEST(CallJson, RefusesKeysGivenTwiceAndTooDeepNestingInEitherShape) {
  auto nested = [](size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); };
  struct Case {
    std::string text;
    size_t levels_above;
    std::string error;  // empty: read
    bool json_text = true;
  } cases[] = {
      {R"({"cmd":"chat_with_claude","args":{"messages":[{"role":"user","content":"a","content":"b"}]}})", 1,
       "invalid args: duplicate field `content`"},
      {R"({"cmd":"get_quota_usage","args":{},"args":{"x":1}})", 1, "invalid args: duplicate field `args`"},
      {R"({"role":"user","content":"a","content":"b"})", 0, "invalid args: duplicate field `content`"},
      {R"({"a":{"k":1},"b":{"k":1},"c":[{"k":1},{"k":2}]})", 0, ""},  // the same key in sibling objects
      {R"({"cmd":"x","args":{"a":)" + nested(256) + "}}", 1, "the arguments are nested deeper than 256 levels"},
      {R"({"cmd":"x","args":{"a":)" + nested(255) + "}}", 1, ""},
      {R"({"a":)" + nested(256) + "}", 0, "the arguments are nested deeper than 256 levels"},
      // A reader that stops at a NUL byte would run the call on what precedes it, in either size.
      {std::string(R"({"cmd":"get_quota_usage","args":{}})") + '\0' + "garbage", 1, "the arguments must not contain a NUL byte"},
      {R"({"a":")" + std::string(1 << 20, 'x') + std::string("\"}\0{", 4), 0, "the arguments must not contain a NUL byte"},
      {R"({"a":1,"a":)", 0, "", false},  // not JSON: left to the transport's own words
  };
  for (const auto& c : cases) {
    auto r = shell::read_call_json(c.text, c.levels_above);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(!r.value().is_discarded(), c.json_text) << c.text;
    if (c.json_text) EXPECT_EQ(r.value(), json::parse(c.text)) << c.text;
  }
}
