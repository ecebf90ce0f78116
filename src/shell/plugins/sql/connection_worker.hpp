#pragma once
// One open database of the SQL plugin with its own thread: every statement on the connection runs
// there, one job after the other, so callers never block on SQLite and never share the handle.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/sqlite.hpp"

namespace shell::sql {

class ConnectionWorker {
 public:
  explicit ConnectionWorker(core::SqliteConnection conn);
  // Runs the jobs still queued, closes the connection and joins the thread.
  ~ConnectionWorker();
  ConnectionWorker(const ConnectionWorker&) = delete;
  ConnectionWorker& operator=(const ConnectionWorker&) = delete;

  void post(std::function<void(core::SqliteConnection&)> job);

  // Ends the running statement and makes every later one end at its start with "interrupted": quitting
  // must not wait for a statement that never ends. Safe from any thread.
  void interrupt_all();

 private:
  void loop();

  core::SqliteConnection conn_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void(core::SqliteConnection&)>> jobs_;
  bool stopping_ = false;
  std::atomic<bool> interrupted_{false};
  std::thread thread_;
};

}  // namespace shell::sql
