#pragma once
// Error boxes: a modal GTK message dialog (error icon, one OK button, no owner window) when a display
// exists; the text always goes to stderr as well. Serve mode runs headless and shows no dialogs.
#include <string>

namespace app {

inline constexpr const char* kCrashBoxTitle = "Quorvantis - Crash";
inline constexpr const char* kStartupErrorBoxTitle = "Quorvantis - Startup Error";

// Whether boxes may open a dialog (false in serve mode); the stderr copy is written either way.
void set_dialogs_enabled(bool enabled);
bool dialogs_enabled();

// Writes the box to stderr, then shows the dialog (if enabled and a display answers) and returns when
// it is dismissed.
void show_error_box(const std::string& title, const std::string& text);
// The dialog only; false when no display could be opened.
bool show_error_dialog(const std::string& title, const std::string& text);

// The six-line crash text and the thirteen-line start-up failure text (no final line break). Without
// a window (serve mode) the failure text leaves out what only a window needs (WebKitGTK, a display).
std::string crash_text();
std::string startup_failure_text(const std::string& error, bool window = true);
// The start-up failure text when another program holds the database file.
std::string database_in_use_text(const std::string& database_file);

}  // namespace app
