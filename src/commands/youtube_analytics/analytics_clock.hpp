#pragma once
// The clock the analytics commands read the current UTC time from: the system clock, or a test's
// clock (core::Clock) for the lifetime of a ScopedUtcClock, so date ranges ("today", "three days
// ago") and the settled flag of a video do not depend on when the tests run.
#include <chrono>

#include "core/clock.hpp"

namespace commands::analytics {

std::chrono::system_clock::time_point utc_now();

// Puts `clock` in the system clock's place until the guard ends (tests).
class ScopedUtcClock {
 public:
  explicit ScopedUtcClock(const core::Clock& clock);
  ~ScopedUtcClock();
  ScopedUtcClock(const ScopedUtcClock&) = delete;
  ScopedUtcClock& operator=(const ScopedUtcClock&) = delete;

 private:
  const core::Clock* previous_;
};

}  // namespace commands::analytics
