#pragma once
// The GTK objects of the window "main", for the shell's own GTK code (dialogs, the page bridge).
// Main thread only; both are null while no window exists.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell {

GtkWindow* main_gtk_window();
WebKitWebView* main_web_view();

}  // namespace shell
