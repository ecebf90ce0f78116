#pragma once
// Small frame for plugin command bodies: a body reads its arguments through commands::CommandArgs
// (the interface's argument-error texts) and returns a JSON value or an error text.
#include "core/json.hpp"

#include <functional>
#include <string>

#include "commands/registry.hpp"
#include "core/result.hpp"

namespace shell::plugins {

using core::json;
using PluginBody = std::function<core::Result<json>(const commands::CommandArgs& args)>;

// Runs on the caller's thread: for bodies that only look at memory.
void register_immediate(const std::string& full_name, PluginBody body);
// Runs on the shared task pool: for bodies that touch files, the network or other processes.
void register_blocking(const std::string& full_name, PluginBody body);

}  // namespace shell::plugins
