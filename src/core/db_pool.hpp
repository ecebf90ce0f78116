#pragma once
// The process-wide pool of SQLite connections to "quorvantis.db" (DB_POOL), for the few tables the
// native side reads and writes itself. Connections are opened read-write (created when missing), with
// URI names, without SQLite's per-connection mutex (one thread uses a connection at a time) and without
// any statement on open. Limits: 10 connections, 2 kept idle, 30 s wait for a free one, each tested
// before it is handed out, idle ones closed after 10 min, any after 30 min, maintenance every 30 s.
#include <chrono>
#include <filesystem>
#include <memory>

#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace core {

struct DbPoolOptions {
  size_t max_size = 10;
  size_t min_idle = 2;
  std::chrono::milliseconds connection_timeout{30000};
  std::chrono::milliseconds idle_timeout{10 * 60 * 1000};
  std::chrono::milliseconds max_lifetime{30 * 60 * 1000};
  std::chrono::milliseconds maintenance_interval{30 * 1000};
};

struct DbPoolState;
struct PooledEntry;

// A connection on loan from a pool; it goes back to the pool when this handle is dropped.
class PooledConnection {
 public:
  PooledConnection(std::shared_ptr<DbPoolState> pool, std::unique_ptr<PooledEntry> entry);
  PooledConnection(PooledConnection&&) noexcept;
  PooledConnection& operator=(PooledConnection&&) noexcept;
  ~PooledConnection();

  const SqliteConnection& operator*() const;
  const SqliteConnection* operator->() const { return &**this; }

 private:
  std::shared_ptr<DbPoolState> pool_;
  std::unique_ptr<PooledEntry> entry_;
};

class DbPool {
 public:
  // Opens the first `min_idle` connections; fails with SQLite's text when they cannot be opened.
  static Result<std::unique_ptr<DbPool>> build(const std::filesystem::path& file, DbPoolOptions options = {});
  ~DbPool();  // stops the maintenance; connections on loan close when they come back

  // Waits at most `connection_timeout` for a free connection.
  Result<PooledConnection> get();

  struct State {
    size_t open = 0;  // idle and on loan
    size_t idle = 0;
  };
  State state() const;

 private:
  explicit DbPool(std::shared_ptr<DbPoolState> state) : state_(std::move(state)) {}
  std::shared_ptr<DbPoolState> state_;
};

// A lock-guarded slot holding nothing or one pool. The lock becomes unusable ("poisoned") when an
// exception leaves it while held, as the process-wide slot's texts describe.
class DbPoolSlot {
 public:
  DbPoolSlot();
  ~DbPoolSlot();
  // Stores the pool, dropping a previous one. Error: "Failed to acquire pool lock: {}".
  Status install(std::unique_ptr<DbPool> pool);
  // Errors, in this order: "Failed to acquire pool lock: {}", "Database pool not initialized. Call
  // init_pool() first.", "Failed to get database connection: {}". The lock is held while waiting.
  Result<PooledConnection> get_connection();
  // True when a pool is held; false when empty or poisoned.
  bool is_initialized();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Builds the pool over db_file_path() and stores it in DB_POOL. Errors: "Failed to get app data
// directory", "Failed to create database directory: {}", "Failed to create connection pool: {}",
// "Failed to acquire pool lock: {}".
Status init_pool();
Result<PooledConnection> get_db_connection();
// The process-wide slot itself (installing nothing empties it).
DbPoolSlot& DB_POOL();
bool is_pool_initialized();

// <app data dir>/quorvantis.db; does not create the folder. Error: "Failed to get app data directory: {}".
Result<std::filesystem::path> db_file_path();

}  // namespace core
