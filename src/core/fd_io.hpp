#pragma once
// Reads and writes on raw file descriptors (files opened with flags std::ofstream cannot express).
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace core {

// Writes every byte, retrying short writes and interruptions; the error is the system's text.
Status write_all(int fd, std::string_view data);
// Reads from the current offset to the end; the error is the system's text.
Result<std::string> read_all(int fd);

}  // namespace core
