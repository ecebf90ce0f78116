#include "shell/plugins/sql/connection_worker.hpp"

namespace shell::sql {

namespace {
// A lock wait looks again this often, so an interrupt ends it at once.
constexpr std::chrono::milliseconds kLockPoll{10};
}  // namespace

ConnectionWorker::ConnectionWorker(core::SqliteConnection conn) : conn_(std::move(conn)) {
  // Checked every few thousand virtual-machine steps; a non-zero answer interrupts the statement.
  sqlite3_progress_handler(
      conn_.handle(), 1000, [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; },
      &interrupted_);
  // The connection's busy time-out, as a wait that an interrupt also ends (SQLite's own does not look).
  sqlite3_busy_handler(conn_.handle(), wait_for_lock, this);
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

int ConnectionWorker::wait_for_lock(void* self, int attempts) {
  auto* w = static_cast<ConnectionWorker*>(self);
  auto now = std::chrono::steady_clock::now();
  if (attempts == 0) w->waiting_since_ = now;
  if (w->interrupted_ || now - w->waiting_since_ >= core::kBusyTimeout) return 0;
  std::this_thread::sleep_for(kLockPoll);
  return 1;
}

void ConnectionWorker::interrupt_all() {
  interrupted_ = true;
  sqlite3_interrupt(conn_.handle());
}

void ConnectionWorker::post(std::function<void(core::SqliteConnection&)> run,
                            std::function<void(const std::string&)> refuse) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back({std::move(run), std::move(refuse)});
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
    if (interrupted_) job.refuse(sqlite3_errstr(SQLITE_INTERRUPT));
    else job.run(conn_);
    lock.lock();
  }
}

}  // namespace shell::sql
