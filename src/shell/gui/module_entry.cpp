// The window module's entry table.
#include "shell/gui/error_dialog.hpp"
#include "shell/gui/main_window.hpp"
#include "shell/gui/plugin_dialogs.hpp"
#include "shell/window/module_loader.hpp"

// C linkage and default visibility keep this symbol exported under its plain name, even when the
// module hides its other symbols.
extern "C" __attribute__((visibility("default"))) const shell::WindowEntry* quorvantis_window_entry() {
  namespace gui = shell::gui;
  // A function-local static, built once and kept for the whole process, so every call returns the
  // same valid address.
  static const shell::WindowEntry entry{
      shell::kWindowModuleAbi,  sizeof(shell::WindowEntry),    gui::run_window_app,     gui::main_window_exists,
      gui::focus_main_window,   gui::show_error_dialog,        gui::show_file_dialog,   gui::show_message_dialog,
  };
  return &entry;
}
