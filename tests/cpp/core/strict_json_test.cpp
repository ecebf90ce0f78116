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

// What is read strictly is exactly what the lenient reader gives, member order included.
TEST(StrictJson, ReadsTheSameValueAsTheLenientReader) {
  const std::string text =
      R"({"z":[1,{"b":[],"a":{}},"s\u00e9",null,true,false,-1,2.5,18446744073709551615],"c":{"y":1,"x":[[]]},"e":""})";
  auto r = parse_json_strict(text);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().dump(), json::parse(text).dump());
  EXPECT_EQ(parse_json_strict("\"only\"").value(), "only");
}
