#pragma once
// What the dialog plugin asks the window module's dialogs (shell/gui/plugin_dialogs.hpp) to show:
// part of the window's entry table, so it lives with it.
#include <optional>
#include <string>
#include <vector>

#include "core/json_decode.hpp"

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
