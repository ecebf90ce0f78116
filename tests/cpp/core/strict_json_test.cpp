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
      {std::string("{\"a\": 1}\0 x", 11), false, "a NUL byte"},  // the library's reader stops at one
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

namespace {
// The same kinds all the way down (the dump does not tell signed from unsigned integers).
bool same_kinds(const json& a, const json& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
      if (ia.key() != ib.key() || !same_kinds(*ia, *ib)) return false;
  } else if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i)
      if (!same_kinds(a[i], b[i])) return false;
  }
  return true;
}
}  // namespace

// Texts of a megabyte and more take a faster reader: the same values, kinds and refusals.
TEST(StrictJson, LargeTextsReadTheSameValuesAndRefusals) {
  const std::string big(1 << 20, 'A');
  const std::string mixed =
      R"("z":[1,{"b":[],"a":{}},"s\u00e9\n\"",null,true,false,-1,0,2.5,-0.0,1e300,9223372036854775807,18446744073709551615,-9223372036854775808],"c":{"y":1,"x":[[]]},"e":"")";
  struct Case {
    std::string text;
    std::string error;  // empty: read
  } cases[] = {
      {"{\"pcm\":\"" + big + "\"," + mixed + "}", ""},
      {" [\"" + big + "\", 3] \n", ""},
      {"{\"pcm\":\"" + big + "\",\"k\":1,\"k\":2}", "duplicate field `k`"},
      {"{\"pcm\":\"" + big + "\",\"a\":[{\"t\":1,\"t\":1}]}", "duplicate field `t`"},
      {"{\"pcm\":\"" + big + "\"} x", "parse error"},
      {"{\"pcm\":\"" + big + std::string("\"}\0 x", 5), "a NUL byte"},
      {"{\"pcm\":\"" + big + "\xff\"}", "invalid string"},
      {"{\"pcm\":\"" + big + "\",\"n\":99999999999999999999999}", ""},  // beyond 64 bits: a float, as the library reads it
  };
  for (const auto& c : cases) {
    auto r = parse_json_strict(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      const json lenient = json::parse(c.text);
      EXPECT_EQ(r.value().dump(), lenient.dump());
      EXPECT_TRUE(same_kinds(r.value(), lenient)) << r.value().dump().substr(big.size());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
  }
}
