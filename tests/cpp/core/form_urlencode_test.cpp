// Form bodies: names and values form-urlencoded, in order.
#include <gtest/gtest.h>

#include "core/url.hpp"

TEST(FormUrlencode, EncodesNamesAndValuesInOrder) {
  EXPECT_EQ(core::form_urlencode({{"b", "1//x y"}, {"a", "~*-._"}, {"c d", "\u00e9&="}}),
            "b=1%2F%2Fx+y&a=%7E*-._&c+d=%C3%A9%26%3D");
  EXPECT_EQ(core::form_urlencode({}), "");
}
