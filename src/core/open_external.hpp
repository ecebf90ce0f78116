#pragma once
// Opening an address or a file in the user's programs: xdg-open, found on PATH by absolute path,
// started with the target as its one argument (never through a shell) and reaped in the background.
#include <string>

#include "core/result.hpp"

namespace core {

Status open_with_default_handler(const std::string& target);

}  // namespace core
