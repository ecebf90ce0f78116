#include "core/task_pool.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace core {

namespace {
class TaskPool {
 public:
  void spawn(std::function<void()> task) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(task));
    if (idle_ == 0 && workers_ < kMaxWorkers) {
      ++workers_;
      std::thread([this] { work(); }).detach();
    } else {
      cv_.notify_one();
    }
  }

 private:
  static constexpr int kBaseWorkers = 4;
  static constexpr int kMaxWorkers = 256;

  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      bool got = cv_.wait_for(lock, std::chrono::seconds(60), [this] { return !queue_.empty(); });
      --idle_;
      if (!got && workers_ > kBaseWorkers) {
        --workers_;
        return;
      }
      if (queue_.empty()) continue;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  int workers_ = 0;
  int idle_ = 0;
};

TaskPool& pool() {
  static auto* p = new TaskPool();  // never destroyed: detached workers outlive static destruction
  return *p;
}
}  // namespace

void spawn_task(std::function<void()> task) { pool().spawn(std::move(task)); }

}  // namespace core
