// Placeholder until the WebKitGTK window lands.
#include "shell/window/window_app.hpp"

namespace shell {

core::Result<int> run_window_app(const WindowAppHooks&) {
  return core::err("the window is not available in this build yet");
}
bool main_window_exists() { return false; }
void focus_main_window() {}

}  // namespace shell
