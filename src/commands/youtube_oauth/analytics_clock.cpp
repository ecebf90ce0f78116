/*
 * Keeps one process-wide replaceable clock behind a mutex: utc_now calls the installed function,
 * or the system clock when none is set. A ScopedUtcClock swaps in its function and restores the
 * earlier one when destroyed.
 */
#include "commands/youtube_oauth/analytics_clock.hpp"

#include <mutex>
#include <utility>

namespace commands::analytics {

namespace {
std::mutex& clock_mutex() {
  static std::mutex m;
  return m;
}
UtcNow& clock_slot() {
  static UtcNow now;
  return now;
}
}  // namespace

std::chrono::system_clock::time_point utc_now() {
  std::lock_guard lock(clock_mutex());
  // The lock is held during the call, so an installed function that calls utc_now itself
  // deadlocks.
  return clock_slot() ? clock_slot()() : std::chrono::system_clock::now();
}

ScopedUtcClock::ScopedUtcClock(UtcNow now) {
  std::lock_guard lock(clock_mutex());
  previous_ = std::exchange(clock_slot(), std::move(now));
}

ScopedUtcClock::~ScopedUtcClock() {
  std::lock_guard lock(clock_mutex());
  clock_slot() = std::move(previous_);
}

}  // namespace commands::analytics
