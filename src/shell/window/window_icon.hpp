#pragma once
// The default icon of the window "main": 32 x 32 pixels, 8-bit RGBA, row after row from the top left.
#include <array>
#include <cstdint>

namespace shell {

inline constexpr int kWindowIconSize = 32;
using WindowIconPixels = std::array<uint8_t, kWindowIconSize * kWindowIconSize * 4>;

// A violet (top left) to blue (bottom right) diagonal gradient with a white "Q" in the centre; every
// pixel alpha 244..255. Computed when the program is compiled.
const WindowIconPixels& window_icon_rgba();

}  // namespace shell
