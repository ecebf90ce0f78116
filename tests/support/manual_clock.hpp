#pragma once
// A clock for tests: it stands at a set time, and a wait moves it forward at once and is recorded.
#include <chrono>
#include <mutex>
#include <vector>

#include "core/clock.hpp"

namespace testsupport {

class ManualClock final : public core::Clock {
 public:
  explicit ManualClock(std::chrono::milliseconds since_epoch = std::chrono::milliseconds{0})
      : now_(std::chrono::system_clock::time_point(since_epoch)) {}

  std::chrono::system_clock::time_point now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  // Moves with the waits, as the set time does.
  std::chrono::steady_clock::time_point monotonic_now() const override {
    std::lock_guard lock(mu_);
    return std::chrono::steady_clock::time_point(now_.time_since_epoch());
  }
  void sleep_for(std::chrono::milliseconds duration) const override {
    std::lock_guard lock(mu_);
    waits_.push_back(duration);
    now_ += duration;
  }

  void set(std::chrono::milliseconds since_epoch) {
    std::lock_guard lock(mu_);
    now_ = std::chrono::system_clock::time_point(since_epoch);
  }
  void clear_waits() {
    std::lock_guard lock(mu_);
    waits_.clear();
  }
  // Every wait asked for, in order.
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(mu_);
    return waits_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::chrono::system_clock::time_point now_;
  mutable std::vector<std::chrono::milliseconds> waits_;
};

}  // namespace testsupport
