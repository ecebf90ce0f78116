#pragma once
#include <string>

#include "core/result.hpp"

namespace shell::plugins {

// Replaces the running program with a fresh start of the program file (the updated one after an
// update), with the original arguments. Returns only on failure.
core::Status restart_program();

// "plugin:process|exit" {code} and "plugin:process|restart".
void register_process_plugin();

}  // namespace shell::plugins
