#pragma once
// The window module's own side of the window and the error box's dialog; the program reaches these
// through the module's entry table (shell/window/window_module.hpp), never by name.
#include <string>

#include "core/result.hpp"
#include "shell/window/window_app.hpp"

namespace shell::gui {

core::Result<int> run_window_app(const WindowAppHooks& hooks);
bool main_window_exists();
void focus_main_window();

// A modal GTK message dialog (error icon, one OK button, no owner window); returns when it is
// dismissed, or false at once when no display could be opened.
bool show_error_dialog(const std::string& title, const std::string& text);

}  // namespace shell::gui
