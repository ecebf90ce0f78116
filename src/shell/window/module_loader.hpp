#pragma once
// Everything that needs GTK or WebKitGTK (src/shell/gui/: the window, its page bridge, the dialog
// plugin's dialogs and the error boxes' dialog) is built into a module of its own, libquorvantis-window.so, that the program
// carries inside itself and loads only when it shows something on screen. Loading those ~190
// libraries is most of a start, and serve mode, --help and the like never need them.
//
// The module hands the program one table of entry points; it reaches the program's own services
// (invoke, the event hub, the assets, the paths) through the symbols the program exports.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "shell/invoke.hpp"
#include "shell/window/dialog_requests.hpp"
#include "shell/window/window.hpp"

namespace shell {

inline constexpr const char* kWindowModuleFile = "libquorvantis-window.so";
inline constexpr const char* kWindowEntrySymbol = "quorvantis_window_entry";
// Raised whenever the table or a type it passes changes: a module of another build is refused.
inline constexpr uint32_t kWindowModuleAbi = 2;

struct WindowEntry {
  uint32_t abi;
  size_t size;  // sizeof(WindowEntry) of the module's build
  core::Result<int> (*run_window_app)(const WindowAppHooks& hooks);
  bool (*main_window_exists)();
  void (*focus_main_window)();
  // A modal GTK message dialog without owner; false when no display could be opened.
  bool (*show_error_dialog)(const std::string& title, const std::string& text);
  // Main thread. False (and `reply` untouched) when the window "main" is closed.
  bool (*show_file_dialog)(FileDialogKind kind, const FileDialogOptions& options, Reply& reply);
  bool (*show_message_dialog)(MessageDialogKind kind, const MessageDialogRequest& request, Reply& reply);
};

// Loads the module once and answers its table; null, with the reason in `error`, when it cannot be
// loaded. The program carries the module inside itself and loads it from memory; a program built
// without it (the tests) looks for the file beside itself. Safe from any thread.
const WindowEntry* load_window_module(std::string* error = nullptr);
// The table if the module is loaded already; never loads it.
const WindowEntry* loaded_window_module();

}  // namespace shell

// The module's one exported function.
extern "C" const shell::WindowEntry* quorvantis_window_entry();
