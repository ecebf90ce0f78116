// The window icon: 32 x 32 RGBA, violet-to-blue diagonal gradient, white monogram, nearly opaque.
#include <gtest/gtest.h>

#include "shell/window/window_icon.hpp"

namespace {
struct Px {
  int r, g, b, a;
};
Px at(int x, int y) {
  const auto& p = shell::window_icon_rgba();
  int i = (y * shell::kWindowIconSize + x) * 4;
  return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}
bool is_white(Px p) { return p.r > 240 && p.g > 240 && p.b > 240; }
}  // namespace

TEST(WindowIcon, IsNearlyOpaqueEverywhere) {
  static_assert(sizeof(shell::WindowIconPixels) == 4096);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      Px p = at(x, y);
      ASSERT_GE(p.a, 244) << x << "," << y;
      ASSERT_LE(p.a, 255) << x << "," << y;
    }
}

TEST(WindowIcon, GradientRunsFromVioletToBlue) {
  Px top_left = at(1, 1), bottom_right = at(30, 30);
  // Violet carries much more red than blue does; both are blue-dominant.
  EXPECT_GT(top_left.r, 100);
  EXPECT_GT(top_left.b, top_left.g);
  EXPECT_LT(bottom_right.r, 60);
  EXPECT_GT(bottom_right.b, 200);
  // Along the diagonal the red falls steadily (outside the monogram).
  EXPECT_GT(at(3, 3).r, at(8, 3).r);
  EXPECT_EQ(at(10, 0).r, at(0, 10).r) << "the gradient is diagonal: equal on each anti-diagonal";
}

TEST(WindowIcon, CarriesWhiteMonogramInTheCentre) {
  // The ring of the "Q" above, left and right of the centre, its open middle, and the tail.
  EXPECT_TRUE(is_white(at(15, 6))) << "top of the ring";
  EXPECT_TRUE(is_white(at(6, 15))) << "left of the ring";
  EXPECT_TRUE(is_white(at(24, 15))) << "right of the ring";
  EXPECT_FALSE(is_white(at(15, 15))) << "the ring is open in the middle";
  EXPECT_TRUE(is_white(at(23, 23))) << "the tail";
  EXPECT_FALSE(is_white(at(2, 2)));
  EXPECT_FALSE(is_white(at(29, 2)));
}
