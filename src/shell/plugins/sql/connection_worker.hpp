#pragma once
// One open database of the SQL plugin with its own thread: every statement on the connection runs
// there, one job after the other, so callers never block on SQLite and never share the handle.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/sqlite.hpp"

namespace shell::sql {

class ConnectionWorker {
 public:
  explicit ConnectionWorker(core::SqliteConnection conn);
  // Runs the jobs still queued (refuses them once interrupted), closes the connection and joins the
  // thread.
  ~ConnectionWorker();
  ConnectionWorker(const ConnectionWorker&) = delete;
  ConnectionWorker& operator=(const ConnectionWorker&) = delete;

  // `run` gets the connection on the worker's thread; once the worker is interrupted, a job that has
  // not started gets `refuse` instead, with the reason ("interrupted").
  void post(std::function<void(core::SqliteConnection&)> run, std::function<void(const std::string&)> refuse);

  // Ends the running statement, also one waiting for another connection's lock, and refuses every job
  // not yet started: quitting must not wait for a statement that never ends, nor for each queued one
  // to wait out the lock in turn. Safe from any thread.
  void interrupt_all();

 private:
  struct Job {
    std::function<void(core::SqliteConnection&)> run;
    std::function<void(const std::string&)> refuse;
  };
  void loop();
  static int wait_for_lock(void* self, int attempts);

  core::SqliteConnection conn_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  bool waiting_for_lock_ = false;  // the running job waits for another program's lock
  std::atomic<bool> interrupted_{false};
  std::chrono::steady_clock::time_point waiting_since_;  // of the lock wait under way (worker's thread)
  std::thread thread_;
};

}  // namespace shell::sql
