#pragma once
// The window "main", built and run by the window module; the program reaches its functions through
// the module's entry table (shell/window/module_loader.hpp), never by name.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/result.hpp"
#include "shell/window/window.hpp"

namespace shell {

// The GTK objects of the window "main", for the shell's own GTK code (dialogs, the page bridge).
// Main thread only; both are null while no window exists.
GtkWindow* main_gtk_window();
WebKitWebView* main_web_view();

}  // namespace shell

namespace shell::gui {

core::Result<int> run_window_app(const WindowAppHooks& hooks);
bool main_window_exists();
void focus_main_window();

}  // namespace shell::gui
