#pragma once
// The permission set: which plugin commands the application's window may invoke.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "shell/caller.hpp"

namespace shell {

// The expanded table of allowed "plugin:<module>|<command>" keys.
const std::vector<std::string>& allowed_plugin_commands();

// Ok when the caller may invoke `command`; otherwise the refusal text.
core::Status check_command_access(const std::string& command, const Caller& caller);

}  // namespace shell
