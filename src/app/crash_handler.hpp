#pragma once
// The process-wide crash handler: a fatal signal on any thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) or an exception that ends the program logs "Application panic: {}" to the start-up log and
// shows the crash box, then the process ends as the failure would have ended it.
namespace app {

// The hidden argument of the helper process that shows the crash dialog: a crashing process cannot
// safely use GTK, so it starts itself again with only this argument.
inline constexpr const char* kCrashBoxArgument = "--show-crash-box";

// Installs the handlers. `dialogs`: whether the crash box opens a dialog besides its stderr copy.
void install_crash_handler(bool dialogs);

}  // namespace app
