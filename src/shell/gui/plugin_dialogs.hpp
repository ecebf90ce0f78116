#pragma once
// The GTK dialogs of the dialog plugin, modal on the window "main". Main thread only, with the window
// open. The program reaches them through the window module's entry table
// (shell/window/module_loader.hpp), never by name.
#include "shell/invoke.hpp"
#include "shell/window/dialog_requests.hpp"

namespace shell::gui {

// Answers a path, a list of paths (open with `multiple`) or null when cancelled. False, with `reply`
// left untouched, when the window "main" is closed.
bool show_file_dialog(FileDialogKind kind, const FileDialogOptions& options, Reply& reply);
// Answers true/false (ask, confirm) or null (message). False as above.
bool show_message_dialog(MessageDialogKind kind, const MessageDialogRequest& request, Reply& reply);

}  // namespace shell::gui
