/*
 * Builds the texts of the error boxes and shows them. show_error_box always writes the title and
 * text to stderr first, then asks the window module for a dialog when dialogs are enabled. The
 * switch is an atomic flag that any thread may read. A dialog is tried only when DISPLAY or
 * WAYLAND_DISPLAY is set to a non-empty value. The text builders only fill in the error, the file
 * and the start-up log's shown path.
 */
#include "app/message_box.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/startup_log.hpp"
#include "shell/window/module_loader.hpp"

namespace app {

namespace {
// Starts true, so a box shown before set_dialogs_enabled may open a dialog.
std::atomic<bool> g_dialogs{true};

bool display_configured() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display.
  return (x && *x) || (w && *w);
}
}  // namespace

void set_dialogs_enabled(bool enabled) { g_dialogs = enabled; }
bool dialogs_enabled() { return g_dialogs; }

// The dialog is drawn by the window module, loaded only here: a box without a display (or without
// the module) stays the stderr copy.
bool show_error_dialog(const std::string& title, const std::string& text) {
  if (!display_configured()) return false;
  // The module is loaded on this first dialog only; a null entry gives false, the same as no
  // display.
  const shell::WindowEntry* window = shell::load_window_module();
  return window && window->show_error_dialog(title, text);
}

void show_error_box(const std::string& title, const std::string& text) {
  // Title line, text, final line break; the flush puts the copy on stderr before the dialog can
  // block.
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

// `window` selects the advice: false leaves out WebKitGTK and the display, true names both as
// likely causes.
std::string startup_failure_text(const std::string& error, bool window) {
  if (!window)
    return fmt::format(
        "Quorvantis failed to start.\n"
        "\n"
        "Error: {}\n"
        "\n"
        "This is usually caused by a corrupted installation.\n"
        "Please try reinstalling the application.\n"
        "\n"
        "Error log saved to: {}",
        error, core::kStartupLogShownPath);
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

std::string database_in_use_text(const std::string& database_file) {
  return fmt::format(
      "Quorvantis failed to start.\n"
      "\n"
      "Another program is using the database file {}.\n"
      "\n"
      "Please close that program, then start Quorvantis again.\n"
      "\n"
      "Error log saved to: {}",
      database_file, core::kStartupLogShownPath);
}

}  // namespace app
