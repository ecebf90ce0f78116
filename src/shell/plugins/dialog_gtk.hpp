#pragma once
// The GTK dialogs of the dialog plugin, modal on the window "main". Main thread only, with the window open.
#include <optional>
#include <string>
#include <vector>

#include "core/json_decode.hpp"
#include "shell/invoke.hpp"

namespace shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
  static core::Result<DialogFilter> decode(const core::json& v);
};

// The `options` of open and save.
struct FileDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // "defaultPath": a folder to start in, or a file to preselect
  std::optional<bool> directory;            // open only: choose folders
  std::optional<bool> multiple;             // open only: answer a list of paths
  std::optional<std::vector<DialogFilter>> filters;
  static core::Result<FileDialogOptions> decode(const core::json& v);
};

enum class FileDialogKind { Open, Save };
enum class MessageDialogKind { Ask, Confirm, Message };

// The arguments of ask, confirm and message.
struct MessageDialogRequest {
  std::string message;
  std::optional<std::string> title;
  std::optional<std::string> kind;  // "info", "warning" or "error"
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
};

}  // namespace shell

// In the window module (shell/window/window_module.hpp); the program reaches them through its table.
namespace shell::gui {

// Answers a path, a list of paths (open with `multiple`) or null when cancelled. False, with `reply`
// left untouched, when the window "main" is closed.
bool show_file_dialog(FileDialogKind kind, const FileDialogOptions& options, Reply& reply);
// Answers true/false (ask, confirm) or null (message). False as above.
bool show_message_dialog(MessageDialogKind kind, const MessageDialogRequest& request, Reply& reply);

}  // namespace shell::gui
