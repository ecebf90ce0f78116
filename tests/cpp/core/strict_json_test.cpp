// Strict reading of outside JSON: duplicate members and trailing text are refused at any depth.
#include <gtest/gtest.h>

#include "core/strict_json.hpp"

using namespace core;

TEST(StrictJson, RefusesDuplicatesAndTrailingText) {
  struct Case {
    std::string text;
    bool ok;
    std::string error_part;
  } cases[] = {
      {" \t\r\n{\"a\": 1}\n ", true, ""},
      {R"({"a": {"b": 1, "b": 2}})", false, "duplicate field `b`"},
      {R"({"items": [{"title": "x", "title": "y"}]})", false, "duplicate field `title`"},
      {R"({"a": {"k": 1}, "b": {"k": 1}})", true, ""},  // the same key in sibling objects is fine
      {R"({"a": 1} x)", false, "parse error"},
      {R"({"a": 1}{"a": 1})", false, "parse error"},
      {"", false, "parse error"},
  };
  for (const auto& c : cases) {
    auto r = parse_json_strict(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok && !r.ok()) {
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    }
  }
}
