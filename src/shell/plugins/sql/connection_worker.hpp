#pragma once
// One open database of the SQL plugin with its own thread: every statement on the connection runs
// there, one job after the other, so callers never block on SQLite and never share the handle.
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

 private:
  void loop();

  core::SqliteConnection conn_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void(core::SqliteConnection&)>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace shell::sql
