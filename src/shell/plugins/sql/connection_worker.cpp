#include "shell/plugins/sql/connection_worker.hpp"

#include <optional>

#include "core/log.hpp"

namespace shell::sql {

namespace {
// A lock wait looks again this often, so an interrupt ends it at once.
constexpr std::chrono::milliseconds kLockPoll{10};

// Said when a statement starts waiting for another program's lock, and again for each one queued
// behind it meanwhile: the page's calls are slow for that reason, and a stop refuses those queued.
void log_lock_wait(size_t queued) {
  core::diag("[sql] A statement waits for another program's lock on the database; {} more queued behind it", queued);
}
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
  if (attempts == 0) {
    w->waiting_since_ = now;
    size_t queued;
    {
      std::lock_guard lock(w->mu_);
      w->waiting_for_lock_ = true;
      queued = w->jobs_.size();
    }
    log_lock_wait(queued);
  }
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
  std::optional<size_t> queued_behind_a_wait;
  {
    std::lock_guard lock(mu_);
    jobs_.push_back({std::move(run), std::move(refuse)});
    if (waiting_for_lock_) queued_behind_a_wait = jobs_.size();
  }
  cv_.notify_one();
  if (queued_behind_a_wait) log_lock_wait(*queued_behind_a_wait);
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
    waiting_for_lock_ = false;
  }
}

}  // namespace shell::sql
