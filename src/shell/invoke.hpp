#pragma once
// The one entry of every call from a page, whichever transport carried it:
// (command name, JSON arguments, caller) -> JSON value or error text.
#include "core/json.hpp"

#include <functional>
#include <string>

#include "core/result.hpp"

namespace shell {

struct Caller {
  std::string window_label;  // "main" for the application's window and authenticated serve-mode pages
  bool local = false;        // the application's own content
};

using Reply = std::function<void(core::Result<core::json>)>;

// Both transports refuse a call whose arguments nest deeper than this, before any command runs.
// Nothing the application sends comes near it; deeper values would exhaust the stack where they are
// copied, compared or written out.
inline constexpr size_t kMaxArgumentDepth = 256;
inline constexpr const char* kTooDeepText = "the arguments are nested deeper than 256 levels";

// Checks access, then routes "plugin:..." names to the plugin table and every other name to the
// command registry. `reply` is called exactly once, possibly on another thread.
void invoke(const std::string& command, core::json args, const Caller& caller, Reply reply);

// A plugin command body. It answers through `reply` exactly once (it may do so later, from any thread).
// The arguments are handed over by value, so a body that runs later keeps them without a copy
// (a file's bytes can be megabytes of JSON); a handler taking `const json&` fits as well.
using PluginHandler = std::function<void(core::json args, const Caller& caller, Reply reply)>;

// Plugins register their commands under the full name "plugin:<plugin>|<command>".
void register_plugin_command(const std::string& full_name, PluginHandler handler);

}  // namespace shell
