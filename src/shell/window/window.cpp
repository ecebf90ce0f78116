/*
 * Forwards the window functions to the module's table. run_window_app loads the module and fails
 * with the loader's reason. The other two only use a module already loaded, so before that no
 * window exists and focusing does nothing.
 */
#include "shell/window/window.hpp"

#include <string>

#include "shell/window/module_loader.hpp"

namespace shell {

core::Result<int> run_window_app(const WindowAppHooks& hooks) {
  std::string error;
  const WindowEntry* window = load_window_module(&error);
  if (!window) return core::err("cannot open the window: " + error);
  return window->run_window_app(hooks);
}

bool main_window_exists() {
  const WindowEntry* window = loaded_window_module();
  return window && window->main_window_exists();
}

void focus_main_window() {
  if (const WindowEntry* window = loaded_window_module()) window->focus_main_window();
}

}  // namespace shell
