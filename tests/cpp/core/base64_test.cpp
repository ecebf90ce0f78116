// Strict standard Base64 and the reasons it gives for a refused text.
#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Base64, StrictDecodingAndItsReasons) {
  const std::pair<const char*, std::string> cases[] = {
      {"", ""},
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"+/8=", "\xfb\xff"},
      {"QUI", "error: Invalid padding"},         // padding is required
      {"QQ", "error: Invalid padding"},
      {"QQ=", "error: Invalid padding"},
      {"QUJD=", "error: Invalid padding"},
      {"Q===", "error: Invalid padding"},
      {"QUJDQ", "error: Invalid input length"},
      {"QU.D", "error: Invalid symbol 46, offset 2."},
      {"QU JD", "error: Invalid symbol 32, offset 2."},  // no white space
      {"QUJD\n", "error: Invalid symbol 10, offset 4."},
      {"QR==", "error: Invalid last symbol 82, offset 1."},  // unused bits must be zero
      {"QUJ=", "error: Invalid last symbol 74, offset 2."},
      {"Q-_=", "error: Invalid symbol 45, offset 1."},  // the URL-safe alphabet is another one
  };
  for (const auto& [text, expected] : cases) {
    auto r = core::base64_decode_or_reason(text);
    EXPECT_EQ(r.ok() ? *r : "error: " + r.error(), expected) << text;
    EXPECT_EQ(core::base64_decode(text).has_value(), r.ok()) << text;
  }
}

}  // namespace
