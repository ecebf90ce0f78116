// The SQLite pool: its texts before and at initialisation, a real file under the XDG data folder,
// and the limit on connections on loan.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/db_pool.hpp"
#include "support/child_process.hpp"
#include "support/scoped_env_vars.hpp"

using namespace core;
using testsupport::ScopedEnvVars;
using testsupport::TempDir;
namespace fs = std::filesystem;

TEST(DbPool, SlotBeforeInstallRefusesWithItsText) {
  DbPoolSlot slot;
  EXPECT_FALSE(slot.is_initialized());
  auto c = slot.get_connection();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "Database pool not initialized. Call init_pool() first.");
}

TEST(DbPool, InitFailuresNameTheirStep) {
  TempDir dir;
  std::ofstream(dir.path() + "/plain-file") << "x";
  fs::create_directories(dir.path() + "/dbdir/com.quorvantis.app/quorvantis.db");  // a folder where the file goes
  struct Case {
    std::optional<std::string> xdg_data_home, home;
    std::string expected_prefix;
  } cases[] = {
      {std::nullopt, std::nullopt, "Failed to get app data directory"},
      {dir.path() + "/plain-file", dir.path(), "Failed to create database directory: "},
      {dir.path() + "/dbdir", dir.path(), "Failed to create connection pool: "},
  };
  for (const auto& c : cases) {
    ScopedEnvVars env({{"XDG_DATA_HOME", c.xdg_data_home}, {"HOME", c.home}});
    auto r = init_pool();
    ASSERT_FALSE(r.ok()) << c.expected_prefix;
    EXPECT_EQ(r.error().rfind(c.expected_prefix, 0), 0u) << r.error();
    if (!c.xdg_data_home) {
      EXPECT_EQ(r.error(), c.expected_prefix);
    }
  }
}

TEST(DbPool, ProcessPoolWorksOnTheRealFile) {
  TempDir dir;
  ScopedEnvVars env({{"XDG_DATA_HOME", dir.path()}});
  ASSERT_TRUE(init_pool().ok());
  EXPECT_TRUE(is_pool_initialized());
  fs::path expected = fs::path(dir.path()) / "com.quorvantis.app" / "quorvantis.db";
  EXPECT_TRUE(fs::exists(expected));
  auto path = db_file_path();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, expected);

  {
    auto a = get_db_connection();
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE((*a)->execute_batch("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('one');").ok());
    auto b = get_db_connection();  // a second connection while the first is on loan
    ASSERT_TRUE(b.ok());
    auto row = query_one_row<std::string>(**b, "SELECT v FROM t WHERE rowid = ?", {int64_t{1}});
    ASSERT_TRUE(row.ok() && row->has_value());
    EXPECT_EQ(std::get<0>(**row), "one");
  }
  // Another program's connection (here: a plain one) sees the same file.
  auto other = SqliteConnection::open(expected, SQLITE_OPEN_READONLY);
  ASSERT_TRUE(other.ok());
  auto n = query_one_row<int64_t>(*other, "SELECT COUNT(*) FROM t", {});
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::get<0>(**n), 1);
}

TEST(DbPool, ConnectionsOnLoanAreLimitedAndComeBackOnDrop) {
  TempDir dir;
  DbPoolOptions o;
  o.max_size = 2;
  o.min_idle = 1;
  o.connection_timeout = std::chrono::milliseconds(150);
  auto pool = DbPool::build(fs::path(dir.path()) / "limit.db", o);
  ASSERT_TRUE(pool.ok()) << pool.error();
  DbPoolSlot slot;
  ASSERT_TRUE(slot.install(std::move(pool).value()).ok());

  auto a = slot.get_connection();
  auto b = slot.get_connection();
  ASSERT_TRUE(a.ok() && b.ok());
  auto third = slot.get_connection();
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error(), "Failed to get database connection: timed out waiting for connection");

  // A waiter gets the connection that its holder drops.
  o.connection_timeout = std::chrono::seconds(10);
  auto pool2 = DbPool::build(fs::path(dir.path()) / "limit2.db", o);
  ASSERT_TRUE(pool2.ok());
  auto x = (*pool2)->get();
  auto y = (*pool2)->get();
  ASSERT_TRUE(x.ok() && y.ok());
  auto waiter = std::async(std::launch::async, [&] { return (*pool2)->get().ok(); });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  { auto dropped = std::move(x).value(); }
  EXPECT_TRUE(waiter.get());
}

TEST(DbPool, MaintenanceClosesOldConnectionsAndKeepsTheMinimumIdle) {
  TempDir dir;
  DbPoolOptions o;
  o.min_idle = 2;
  o.idle_timeout = std::chrono::milliseconds(20);
  o.maintenance_interval = std::chrono::milliseconds(10);
  auto built = DbPool::build(fs::path(dir.path()) / "maint.db", o);
  ASSERT_TRUE(built.ok());
  DbPool& pool = **built;
  EXPECT_EQ(pool.state().open, 2u);
  {
    auto a = pool.get(), b = pool.get(), c = pool.get();
    EXPECT_EQ(pool.state().open, 3u);
    EXPECT_EQ(pool.state().idle, 0u);
  }
  EXPECT_EQ(pool.state().idle, 3u);
  auto wait_for = [&](auto done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  // Idle past their time: closed, then the minimum is opened again.
  EXPECT_TRUE(wait_for([&] { auto s = pool.state(); return s.open == 2 && s.idle == 2; }));
  // On loan past its lifetime: closed when it comes back instead of kept.
  DbPoolOptions short_life;
  short_life.min_idle = 0;
  short_life.max_lifetime = std::chrono::milliseconds(30);
  short_life.maintenance_interval = std::chrono::hours(1);
  auto other = DbPool::build(fs::path(dir.path()) / "life.db", short_life);
  ASSERT_TRUE(other.ok());
  {
    auto held = (*other)->get();
    ASSERT_TRUE(held.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_EQ((*other)->state().open, 0u);
}

// The database holds tokens: only its user reads it, whether the file is new or an earlier run made it
// readable to others, and so do the journal files SQLite makes beside it.
TEST(DbPool, TheDatabaseFileIsTheUsersAlone) {
  TempDir dir;
  const fs::path made_before = fs::path(dir.path()) / "before.db";
  std::ofstream(made_before) << "";
  fs::permissions(made_before, fs::perms(0644));
  for (const fs::path& file : {fs::path(dir.path()) / "new.db", made_before}) {
    auto db = SqliteConnection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db->execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);").ok());
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const fs::path p = file.string() + suffix;
      ASSERT_TRUE(fs::exists(p)) << p;
      EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms(0600)) << p;
    }
  }
}
