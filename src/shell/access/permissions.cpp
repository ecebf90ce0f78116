/*
 * Decides which commands a caller may run. A fixed table of modules and their command names is
 * expanded once into keys of the form "plugin:<module>|<command>", and a hash set of those keys is
 * built from that list on first use. check_command_access first requires the caller to be local
 * content in the window labelled "main". Only then, and for plugin commands only, does it require
 * the key to be in the set; other commands pass on the caller check alone.
 */
#include "shell/access/permissions.hpp"

#include <fmt/format.h>

#include <unordered_set>

namespace shell {

namespace {
// One row of the table: a module name and the commands granted in it, all string literals that
// live for the whole run.
struct Module {
  const char* name;
  std::vector<const char*> commands;
};

const std::vector<Module>& granted_modules() {
  static const std::vector<Module> m = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
               "shell_version"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs", {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
              "read_text_file_lines_next", "write", "write_file"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      // At-rest protection of the settings store's secrets (our own plugin).
      {"secret", {"protect", "unprotect", "unprotect_each"}},
      {"sql", {"close", "execute", "load", "select"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                  "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                  "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                  "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                  "primary_monitor", "scale_factor", "theme", "title"}},
  };
  return m;
}

// Built once, thread-safely, from the key list, so each check is a constant-time lookup on
// average.
const std::unordered_set<std::string>& allowed_set() {
  static const std::unordered_set<std::string> s = [] {
    std::unordered_set<std::string> s;
    for (const auto& k : allowed_plugin_commands()) s.insert(k);
    return s;
  }();
  return s;
}

// Every grant is for the window "main" and the application's own content only.
bool caller_matches_grant(const Caller& caller) { return caller.window_label == "main" && caller.local; }
}  // namespace

// Each module and command pair yields one key; for example {"fs", "read_file"} gives
// "plugin:fs|read_file". The list keeps table order.
const std::vector<std::string>& allowed_plugin_commands() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> keys;
    for (const auto& m : granted_modules())
      for (const char* c : m.commands) keys.push_back(fmt::format("plugin:{}|{}", m.name, c));
    return keys;
  }();
  return keys;
}

core::Status check_command_access(const std::string& command, const Caller& caller) {
  // rfind starting at position 0 only tests whether the command begins with "plugin:".
  const bool is_plugin = command.rfind("plugin:", 0) == 0;
  // Application commands get the same caller check as plugin commands: only the application's own page
  // in its window reaches either.
  if (!caller_matches_grant(caller)) return core::err(fmt::format("Command {} not allowed by ACL", command));
  // A plugin command outside the table, such as "plugin:fs|remove", fails with the same message as
  // a refused caller.
  if (is_plugin && !allowed_set().count(command))
    return core::err(fmt::format("Command {} not allowed by ACL", command));
  return {};
}

}  // namespace shell
