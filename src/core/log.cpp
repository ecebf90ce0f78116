/*
 * Writes each line to stderr under one lock, so concurrent calls never interleave their lines.
 */
#include "core/log.hpp"

#include <mutex>

namespace core {

void write_diagnostic_line(std::string_view line) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace core
