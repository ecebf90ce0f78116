/*
 * Computes the window icon's RGBA pixels at compile time. Each pixel's background blends
 * diagonally between two colours. The pixel's coverage by the monogram, sampled on a 4 x 4 grid,
 * then blends it towards white. Pixels are stored row by row, four bytes each, and only the border
 * ring gets a lower alpha.
 */
#include "shell/window/window_icon.hpp"

namespace shell {

namespace {
struct Rgb {
  double r, g, b;
};
constexpr Rgb kViolet{124, 58, 237};
constexpr Rgb kBlue{37, 99, 235};
constexpr Rgb kWhite{255, 255, 255};

// The "Q": a ring around the centre and a tail stroke towards the bottom right.
constexpr double kCx = 15.5, kCy = 15.0;
constexpr double kOuterR = 10.0, kInnerR = 6.5;
constexpr double kTailX0 = 18.0, kTailY0 = 18.5, kTailX1 = 25.5, kTailY1 = 26.0, kTailHalfWidth = 1.8;

constexpr bool in_ring(double x, double y) {
  double d2 = (x - kCx) * (x - kCx) + (y - kCy) * (y - kCy);
  return d2 <= kOuterR * kOuterR && d2 >= kInnerR * kInnerR;
}

// Distance from the point to the tail segment: the point is projected onto the segment's
// direction, and t is clamped to [0, 1] so that both ends are rounded caps. The squared distance
// is then compared with the squared half width.
constexpr bool in_tail(double x, double y) {
  double vx = kTailX1 - kTailX0, vy = kTailY1 - kTailY0;
  double t = ((x - kTailX0) * vx + (y - kTailY0) * vy) / (vx * vx + vy * vy);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  double px = kTailX0 + t * vx - x, py = kTailY0 + t * vy - y;
  return px * px + py * py <= kTailHalfWidth * kTailHalfWidth;
}

// Clamps to 0..255, then rounds by adding 0.5 before truncation; e.g. 124.6 becomes 125.
constexpr uint8_t channel(double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5)); }

constexpr WindowIconPixels build_icon() {
  constexpr int n = kWindowIconSize;
  constexpr int samples = 4;  // 4 x 4 samples per pixel smooth the monogram's edges
  WindowIconPixels px{};
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // t runs from 0 at the top-left pixel to 1 at the bottom-right one, and pixels on the same
      // anti-diagonal share one colour.
      double t = static_cast<double>(x + y) / (2.0 * (n - 1));
      Rgb bg{kViolet.r + (kBlue.r - kViolet.r) * t, kViolet.g + (kBlue.g - kViolet.g) * t,
             kViolet.b + (kBlue.b - kViolet.b) * t};
      int hits = 0;
      for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx) {
          // Samples sit at sub-cell centres: with 4 samples, the offsets are 0.125, 0.375, 0.625
          // and 0.875.
          double fx = x + (sx + 0.5) / samples, fy = y + (sy + 0.5) / samples;
          if (in_ring(fx, fy) || in_tail(fx, fy)) ++hits;
        }
      // E.g. 8 hits of 16 give cover 0.5, a colour halfway between the background and white.
      double cover = static_cast<double>(hits) / (samples * samples);
      // Offset of the pixel's red byte; green, blue and alpha follow it.
      int i = (y * n + x) * 4;
      px[i] = channel(bg.r + (kWhite.r - bg.r) * cover);
      px[i + 1] = channel(bg.g + (kWhite.g - bg.g) * cover);
      px[i + 2] = channel(bg.b + (kWhite.b - bg.b) * cover);
      // The outermost pixel ring is very slightly translucent, which softens the square's edge.
      bool edge = x == 0 || y == 0 || x == n - 1 || y == n - 1;
      px[i + 3] = edge ? 244 : 255;
    }
  }
  return px;
}

// Being constexpr, the whole table is computed by the compiler, and window_icon_rgba answers this
// one shared array.
constexpr WindowIconPixels kIcon = build_icon();
}  // namespace

const WindowIconPixels& window_icon_rgba() { return kIcon; }

}  // namespace shell
