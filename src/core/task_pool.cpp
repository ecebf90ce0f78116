#include "core/task_pool.hpp"

#include <chrono>
#include <thread>

namespace core {

// Workers are detached: a pool must therefore outlive them (the program's pools are never destroyed).
void TaskPool::spawn(std::function<void()> task) {
  std::unique_lock lock(mu_);
  queue_.push_back(std::move(task));
  // An idle worker that was woken but has not yet taken its task still counts as idle: a new worker is
  // due whenever more tasks wait than idle workers will take.
  if (queue_.size() > static_cast<size_t>(idle_) && workers_ < max_workers_) {
    ++workers_;
    std::thread([this] { work(); }).detach();
  } else {
    cv_.notify_one();
  }
}

void TaskPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    bool got = cv_.wait_for(lock, std::chrono::seconds(60), [this] { return !queue_.empty(); });
    --idle_;
    if (!got && workers_ > base_workers_) {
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

namespace {
TaskPool& pool() {
  static auto* p = new TaskPool(4, 256);  // never destroyed: detached workers outlive static destruction
  return *p;
}
}  // namespace

void spawn_task(std::function<void()> task) { pool().spawn(std::move(task)); }

}  // namespace core
