#pragma once
// The desktop window: GTK 3 + WebKitGTK showing the embedded interface in the window "main", drawn
// by the window module (shell/window/module_loader.hpp); these are its functions as the program calls them.
#include <functional>
#include <string>

#include "core/result.hpp"

namespace shell {

struct WindowAppHooks {
  // Runs on the main thread once the event loop is ready and the window "main" exists.
  std::function<void()> on_ready;
  // Runs on the main thread once the page has begun loading (the web view's processes are starting),
  // before the window shows and before any page request or call is answered: start-up work placed
  // here overlaps the web view's own start. A failure ends the window app with its error, and the
  // window never shows.
  std::function<core::Status()> before_show;
  // Runs on the main thread whenever the page starts loading anew (a reload, a navigation away): what
  // the page held open (files, line readers, pending updates) goes with it.
  std::function<void()> on_page_gone;
};

// Builds the window application and runs its event loop until the window closes. Fails (before any
// window exists) when it cannot be built, e.g. without a display; the error text describes why.
core::Result<int> run_window_app(const WindowAppHooks& hooks);

// Whether the window "main" exists now. Safe from any thread.
bool main_window_exists();
// Restores the window "main" if minimised and gives it the keyboard focus. Safe from any thread.
void focus_main_window();

}  // namespace shell
