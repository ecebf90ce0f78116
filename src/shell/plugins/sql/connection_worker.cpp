#include "shell/plugins/sql/connection_worker.hpp"

namespace shell::sql {

ConnectionWorker::ConnectionWorker(core::SqliteConnection conn) : conn_(std::move(conn)) {
  // Checked every few thousand virtual-machine steps; a non-zero answer interrupts the statement.
  sqlite3_progress_handler(
      conn_.handle(), 1000, [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; },
      &interrupted_);
  thread_ = std::thread([this] { loop(); });
}

ConnectionWorker::~ConnectionWorker() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void ConnectionWorker::interrupt_all() {
  interrupted_ = true;
  sqlite3_interrupt(conn_.handle());
}

void ConnectionWorker::post(std::function<void(core::SqliteConnection&)> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void ConnectionWorker::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping and drained
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job(conn_);
    lock.lock();
  }
}

}  // namespace shell::sql
