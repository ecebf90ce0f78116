#pragma once
// The error box's dialog; the program reaches it through the window module's entry table
// (shell/window/module_loader.hpp), never by name.
#include <string>

namespace shell::gui {

// A modal GTK message dialog (error icon, one OK button, no owner window); returns when it is
// dismissed, or false at once when no display could be opened.
bool show_error_dialog(const std::string& title, const std::string& text);

}  // namespace shell::gui
