/*
 * One atomic pointer holds the current clock and starts as the system clock. A ScopedUtcClock
 * swaps its clock in and puts the previous one back when it ends, so nested guards must end in
 * reverse order.
 */
#include "commands/youtube_analytics/analytics_clock.hpp"

#include <atomic>

namespace commands::analytics {

namespace {
std::atomic<const core::Clock*>& clock_slot() {
  static std::atomic<const core::Clock*> clock{&core::system_clock()};
  return clock;
}
}  // namespace

std::chrono::system_clock::time_point utc_now() { return clock_slot().load()->now(); }

ScopedUtcClock::ScopedUtcClock(const core::Clock& clock) : previous_(clock_slot().exchange(&clock)) {}

ScopedUtcClock::~ScopedUtcClock() { clock_slot().store(previous_); }

}  // namespace commands::analytics
