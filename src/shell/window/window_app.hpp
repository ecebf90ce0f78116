#pragma once
// The desktop window: GTK 3 + WebKitGTK showing the embedded interface in the window "main".
#include <functional>
#include <string>

#include "core/result.hpp"

namespace shell {

struct WindowAppHooks {
  // Runs on the main thread once the event loop is ready and the window "main" exists.
  std::function<void()> on_ready;
};

// Builds the window application and runs its event loop until the window closes. Fails (before any
// window exists) when it cannot be built, e.g. without a display; the error text describes why.
core::Result<int> run_window_app(const WindowAppHooks& hooks);

// Whether the window "main" exists now. Safe from any thread.
bool main_window_exists();
// Restores the window "main" if minimised and gives it the keyboard focus. Safe from any thread.
void focus_main_window();

}  // namespace shell
