/*
 * Provides the real clock behind the Clock interface as one shared instance, and turns wall-clock
 * times into Unix milliseconds.
 */
#include "core/clock.hpp"

#include <thread>

namespace core {

namespace {
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point monotonic_now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) const override { std::this_thread::sleep_for(duration); }
};
}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

uint64_t unix_millis(std::chrono::system_clock::time_point when) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  // Times before the epoch give negative counts; they are clamped to 0 so the unsigned result does
  // not wrap.
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace core
