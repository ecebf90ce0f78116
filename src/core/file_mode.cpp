/*
 * Records the process umask once so that new files' modes can be computed later.
 */
#include "core/file_mode.hpp"

#include <sys/stat.h>

#include <atomic>

namespace core {

namespace {
std::atomic<mode_t> g_umask{022};
}  // namespace

void read_umask() {
  mode_t mask = ::umask(022);
  ::umask(mask);
  g_umask = mask;
}

mode_t process_umask() { return g_umask; }

}  // namespace core
