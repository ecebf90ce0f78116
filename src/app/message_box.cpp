#include "app/message_box.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/startup_log.hpp"

namespace app {

namespace {
std::atomic<bool> g_dialogs{true};

bool display_configured() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}
}  // namespace

void set_dialogs_enabled(bool enabled) { g_dialogs = enabled; }
bool dialogs_enabled() { return g_dialogs; }

bool show_error_dialog(const std::string& title, const std::string& text) {
  if (!display_configured() || !gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

void show_error_box(const std::string& title, const std::string& text) {
  std::string copy = fmt::format("{}\n{}\n", title, text);
  std::fwrite(copy.data(), 1, copy.size(), stderr);
  std::fflush(stderr);
  if (dialogs_enabled()) show_error_dialog(title, text);
}

std::string crash_text() {
  return fmt::format(
      "Quorvantis has encountered an unexpected error and needs to close.\n"
      "\n"
      "Error log saved to:\n"
      "{}\n"
      "\n"
      "Please try reinstalling the application or contact support.",
      core::kStartupLogShownPath);
}

std::string startup_failure_text(const std::string& error) {
  return fmt::format(
      "Quorvantis failed to start.\n"
      "\n"
      "Error: {}\n"
      "\n"
      "This is usually caused by:\n"
      "1. Missing WebKitGTK runtime (libwebkit2gtk-4.1) or no graphical display\n"
      "2. Corrupted installation\n"
      "\n"
      "Please try:\n"
      "- Reinstalling the application\n"
      "- Installing WebKitGTK 4.1 from your distribution and starting from a desktop session\n"
      "\n"
      "Error log saved to: {}",
      error, core::kStartupLogShownPath);
}

}  // namespace app
