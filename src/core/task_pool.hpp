#pragma once
// The shared asynchronous runtime: every asynchronous command runs as its own task here.
// Workers are added while every worker is busy (a yt-dlp run blocks its worker until the child ends),
// so a long task never holds back a short one; idle workers above the base count retire.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace core {

// A pool of that kind; other parts that must never hold a short task behind long ones keep their own.
class TaskPool {
 public:
  TaskPool(int base_workers, int max_workers) : base_workers_(base_workers), max_workers_(max_workers) {}
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);

 private:
  void work();

  const int base_workers_;
  const int max_workers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  int workers_ = 0;
  int idle_ = 0;
};

void spawn_task(std::function<void()> task);

}  // namespace core
