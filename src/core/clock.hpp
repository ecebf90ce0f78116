#pragma once
// The time of day and timed waits behind one small interface, so that code which reads the clock or
// waits between attempts can be run by tests without real waits (tests pass a clock of their own).
#include <chrono>
#include <cstdint>

namespace core {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  // A clock that never goes back, for measuring how long something took.
  virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
  // Blocks the calling thread for `duration`.
  virtual void sleep_for(std::chrono::milliseconds duration) const = 0;
};

// The system's wall clock and real waits.
const Clock& system_clock();

// Milliseconds since the Unix epoch; 0 for a time before the epoch.
uint64_t unix_millis(std::chrono::system_clock::time_point when);

}  // namespace core
