/*
 * Keeps a bounded set of SQLite connections in state shared by the pool, every loaned handle and
 * one maintenance thread. get() takes the entry at the back of the idle queue after a "SELECT 1"
 * check, or opens a new one while the open count is under max_size, and otherwise waits on
 * `changed` until its deadline. A handle that is dropped returns its entry through give_back,
 * which closes it instead when the pool is stopping or the entry has outlived max_lifetime. The
 * maintenance thread wakes each interval to drop stale idle entries and refill up to min_idle.
 */
#include "core/db_pool.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/paths.hpp"

namespace core {

using Clock = std::chrono::steady_clock;

struct PooledEntry {
  SqliteConnection conn;
  Clock::time_point created;
  Clock::time_point returned;
};

struct DbPoolState {
  std::filesystem::path file;
  DbPoolOptions options;
  std::mutex mu;
  std::condition_variable changed;  // a connection came back, or room for a new one
  std::deque<std::unique_ptr<PooledEntry>> idle;
  // Raised before a connection is opened with the lock released, and lowered again if the open
  // fails, so max_size holds even while opens are in progress.
  size_t open_count = 0;  // idle + on loan
  bool stopping = false;
  std::condition_variable stop_cv;
  std::thread maintenance;

  static constexpr int kOpenFlags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

  Result<std::unique_ptr<PooledEntry>> open_entry() const {
    auto conn = SqliteConnection::open(file, kOpenFlags);
    if (!conn.ok()) return std::move(conn).take_error();
    auto now = Clock::now();
    return std::make_unique<PooledEntry>(PooledEntry{std::move(conn).value(), now, now});
  }

  // With max_lifetime at 30 min, an entry created exactly 30 min ago already counts as expired,
  // because the test is >=.
  bool expired(const PooledEntry& e, Clock::time_point now) const { return now - e.created >= options.max_lifetime; }

  // Called with the lock held.
  void close_locked(std::unique_ptr<PooledEntry> e) {
    e.reset();
    --open_count;
    changed.notify_one();
  }

  void give_back(std::unique_ptr<PooledEntry> e) {
    std::lock_guard lock(mu);
    auto now = Clock::now();
    // Once the pool is stopping, its idle queue has already been emptied, so a connection coming
    // back is closed rather than queued.
    if (stopping || expired(*e, now)) return close_locked(std::move(e));
    e->returned = now;
    idle.push_back(std::move(e));
    changed.notify_one();
  }

  // Closes idle connections past their idle time or lifetime, then opens new ones up to `min_idle`.
  void maintain() {
    std::unique_lock lock(mu);
    auto now = Clock::now();
    for (auto it = idle.begin(); it != idle.end();) {
      // A freshly opened entry has `returned` equal to `created`, so its idle time counts from
      // when it was opened.
      if (now - (*it)->returned >= options.idle_timeout || expired(**it, now)) {
        it->reset();
        it = idle.erase(it);
        --open_count;
      } else {
        ++it;
      }
    }
    while (!stopping && idle.size() < options.min_idle && open_count < options.max_size) {
      ++open_count;
      // Opening runs without the lock so that get() and give_back are not held up; the slot
      // reserved just above keeps others within max_size meanwhile.
      lock.unlock();
      auto e = open_entry();
      lock.lock();
      if (!e.ok()) {
        --open_count;
        // A failed open ends this round, and the next interval tries again.
        break;
      }
      idle.push_back(std::move(e).value());
      changed.notify_one();
    }
  }

  void run_maintenance() {
    std::unique_lock lock(mu);
    while (!stopping) {
      // The predicate lets the destructor's notify on stop_cv end the wait early instead of
      // sleeping out the interval.
      stop_cv.wait_for(lock, options.maintenance_interval, [&] { return stopping; });
      if (stopping) break;
      lock.unlock();
      // maintain() takes the lock itself, hence the unlock around it.
      maintain();
      lock.lock();
    }
  }
};

PooledConnection::PooledConnection(std::shared_ptr<DbPoolState> pool, std::unique_ptr<PooledEntry> entry)
    : pool_(std::move(pool)), entry_(std::move(entry)) {}
PooledConnection::PooledConnection(PooledConnection&&) noexcept = default;
PooledConnection& PooledConnection::operator=(PooledConnection&& o) noexcept {
  if (this != &o) {
    // The entry this handle still holds goes back to its own pool before the other handle's entry
    // is taken over.
    if (entry_) pool_->give_back(std::move(entry_));
    pool_ = std::move(o.pool_);
    entry_ = std::move(o.entry_);
  }
  return *this;
}
PooledConnection::~PooledConnection() {
  if (entry_) pool_->give_back(std::move(entry_));
}
const SqliteConnection& PooledConnection::operator*() const { return entry_->conn; }

Result<std::unique_ptr<DbPool>> DbPool::build(const std::filesystem::path& file, DbPoolOptions options) {
  auto state = std::make_shared<DbPoolState>();
  state->file = file;
  state->options = options;
  // With min_idle 2 and max_size 1, only one connection is opened. On an open failure the state is
  // dropped together with any connections already opened, before a thread exists.
  for (size_t i = 0; i < std::min(options.min_idle, options.max_size); ++i) {
    auto e = state->open_entry();
    if (!e.ok()) return std::move(e).take_error();
    state->idle.push_back(std::move(e).value());
    ++state->open_count;
  }
  // The thread holds a raw pointer; this is sound because the pool's destructor joins it while
  // `state_` is still alive.
  state->maintenance = std::thread([s = state.get()] { s->run_maintenance(); });
  return std::unique_ptr<DbPool>(new DbPool(std::move(state)));
}

DbPool::~DbPool() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
    // Only idle connections close here; loaned ones stay counted until their handles give them
    // back.
    while (!state_->idle.empty()) {
      state_->idle.pop_front();
      --state_->open_count;
    }
  }
  state_->stop_cv.notify_all();
  state_->changed.notify_all();
  if (state_->maintenance.joinable()) state_->maintenance.join();
}

Result<PooledConnection> DbPool::get() {
  DbPoolState& s = *state_;
  // One deadline covers every retry and wait inside the loop, 30 s by default.
  auto deadline = Clock::now() + s.options.connection_timeout;
  std::string last_error;
  std::unique_lock lock(s.mu);
  while (true) {
    if (!s.idle.empty()) {
      auto e = std::move(s.idle.back());  // the most recently returned one is the likeliest to be warm
      s.idle.pop_back();
      // An expired entry is closed and the loop moves on to the next idle one.
      if (s.expired(*e, Clock::now())) {
        s.close_locked(std::move(e));
        continue;
      }
      // The entry is already out of the queue, so the check can run unlocked without another
      // caller taking it.
      lock.unlock();
      bool healthy = e->conn.execute_batch("SELECT 1").ok();
      if (healthy) return PooledConnection(state_, std::move(e));
      lock.lock();
      s.close_locked(std::move(e));
      continue;
    }
    if (s.open_count < s.options.max_size) {
      ++s.open_count;
      lock.unlock();
      auto e = s.open_entry();
      if (e.ok()) return PooledConnection(state_, std::move(e).value());
      lock.lock();
      --s.open_count;
      // Kept so that a timeout reports the last open failure rather than the generic text.
      last_error = e.error();
    }
    if (Clock::now() >= deadline) break;
    // Woken by give_back, close_locked or maintain; a wake that finds nothing available simply
    // loops until the deadline.
    s.changed.wait_until(lock, deadline);
  }
  if (!last_error.empty()) return err(last_error);
  return err("timed out waiting for connection");
}

DbPool::State DbPool::state() const {
  std::lock_guard lock(state_->mu);
  return {state_->open_count, state_->idle.size()};
}

// ---- the slot ----

struct DbPoolSlot::Impl {
  std::mutex mu;
  bool poisoned = false;
  std::unique_ptr<DbPool> pool;
};

namespace {
constexpr const char* kPoisonText = "poisoned lock: another task failed inside";
}

DbPoolSlot::DbPoolSlot() : impl_(std::make_unique<Impl>()) {}
DbPoolSlot::~DbPoolSlot() = default;

Status DbPoolSlot::install(std::unique_ptr<DbPool> pool) {
  std::unique_ptr<DbPool> previous;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->poisoned) return err(fmt::format("Failed to acquire pool lock: {}", kPoisonText));
    previous = std::move(impl_->pool);
    impl_->pool = std::move(pool);
  }
  return {};  // `previous` closes outside the lock
}

Result<PooledConnection> DbPoolSlot::get_connection() {
  std::lock_guard lock(impl_->mu);
  if (impl_->poisoned) return err(fmt::format("Failed to acquire pool lock: {}", kPoisonText));
  if (!impl_->pool) return err("Database pool not initialized. Call init_pool() first.");
  try {
    return impl_->pool->get().context("Failed to get database connection");
  } catch (...) {
    // Any exception thrown by get() leaves the slot poisoned before it propagates, so every later
    // install, get_connection and is_initialized refuses.
    impl_->poisoned = true;
    throw;
  }
}

bool DbPoolSlot::is_initialized() {
  std::lock_guard lock(impl_->mu);
  return !impl_->poisoned && impl_->pool != nullptr;
}

// ---- the process-wide pool ----

DbPoolSlot& DB_POOL() {
  static DbPoolSlot* slot = new DbPoolSlot();  // never destroyed: tasks may hold connections at exit
  return *slot;
}

Result<std::filesystem::path> db_file_path() {
  auto dir = app_data_dir();
  if (!dir) return err("Failed to get app data directory: neither XDG_DATA_HOME nor HOME is set");
  return *dir / kDatabaseFileName;
}

Status init_pool() {
  auto dir = app_data_dir();
  if (!dir) return err("Failed to get app data directory");
  std::filesystem::path file = *dir / kDatabaseFileName;
  std::error_code ec;
  // With an error_code this does not throw, and a folder that already exists is not an error.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return err(fmt::format("Failed to create database directory: {}", ec.message()));
  QV_TRY(pool, DbPool::build(file).context("Failed to create connection pool"));
  // Any previously installed pool is dropped once the slot's lock is released.
  return DB_POOL().install(std::move(pool));
}

Result<PooledConnection> get_db_connection() { return DB_POOL().get_connection(); }

bool is_pool_initialized() { return DB_POOL().is_initialized(); }

}  // namespace core
