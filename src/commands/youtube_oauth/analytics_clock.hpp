#pragma once
// The current UTC time as the analytics commands see it. Tests put a fixed instant in its place, so
// date ranges ("today", "three days ago") and the settled flag of a video do not depend on when they run.
#include <chrono>
#include <functional>

namespace commands::analytics {

using UtcNow = std::function<std::chrono::system_clock::time_point()>;

std::chrono::system_clock::time_point utc_now();

// Replaces the clock for the lifetime of the guard (tests).
class ScopedUtcClock {
 public:
  explicit ScopedUtcClock(UtcNow now);
  ~ScopedUtcClock();
  ScopedUtcClock(const ScopedUtcClock&) = delete;
  ScopedUtcClock& operator=(const ScopedUtcClock&) = delete;

 private:
  UtcNow previous_;
};

}  // namespace commands::analytics
