// The start-up repair of old database files, on real SQLite files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/startup_repair.hpp"
#include "core/sqlite.hpp"
#include "support/child_process.hpp"
#include "support/file_text.hpp"
#include "support/served_app.hpp"

namespace fs = std::filesystem;

namespace {
// Any failed assertion here returns only from this helper, and the calling test goes on.
void make_db(const fs::path& file, const std::string& sql) {
  fs::create_directories(file.parent_path());
  auto c = core::SqliteConnection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c->execute_batch(sql).ok()) << sql;
}

// A migration table with records 1, 17 and 22, all successful: the repair deletes 17 and 22 and
// keeps 1.
constexpr const char* kBookkeeping =
    "CREATE TABLE _schema_migrations (version INTEGER PRIMARY KEY, description TEXT NOT NULL, "
    "installed_on DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, success INTEGER NOT NULL, checksum BLOB NOT NULL, "
    "execution_time INTEGER NOT NULL);"
    "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) VALUES "
    "(1, 'create_all_tables', 1, x'01', 0), (17, 'allow_null_refresh_token', 1, x'02', 0), "
    "(22, 'ensure_my_channels_structure', 1, x'03', 0);";

std::string column_info(const fs::path& file) {
  auto c = core::SqliteConnection::open(file, SQLITE_OPEN_READONLY);
  auto s = c->prepare("SELECT name, type, dflt_value IS NULL FROM pragma_table_info('my_channels') WHERE name = 'channel_color'");
  if (!*s->step()) return "missing";
  return s->column<std::string>(0).value() + " " + s->column<std::string>(1).value() +
         (s->column<int64_t>(2).value() ? " no default" : " with default");
}
}  // namespace

TEST(StartupRepair, MendsOldFilesAndLeavesOthersAlone) {
  // The expected stderr counts the rows deleted per version: "22=0" where that record was already
  // gone.
  struct Case {
    const char* name;
    std::string sql;  // empty: no file at all
    std::string stderr_lines;
    std::vector<int64_t> versions_left;
    std::string column;  // channel_color afterwards
  } cases[] = {
      {"no file", "", "", {}, ""},
      {"with channel_color", std::string(kBookkeeping) + "CREATE TABLE my_channels (id TEXT PRIMARY KEY, channel_color TEXT);",
       "[startup] Fixed migrations at {} (deleted: 17=1, 22=1)\n", {1}, "channel_color TEXT no default"},
      {"without channel_color", std::string(kBookkeeping) + "DELETE FROM _schema_migrations WHERE version = 22;"
                                "CREATE TABLE my_channels (id TEXT PRIMARY KEY, name TEXT);",
       "[startup] Fixed migrations at {} (deleted: 17=1, 22=0)\n[startup] Added channel_color column to my_channels\n",
       {1}, "channel_color TEXT no default"},
      {"no bookkeeping", "CREATE TABLE my_channels (id TEXT PRIMARY KEY);",
       "[startup] Added channel_color column to my_channels\n", {}, "channel_color TEXT no default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    fs::path file = fs::path(dir.path()) / "quorvantis.db";
    // The "no file" case makes nothing, then checks that the repair created no file either.
    if (!c.sql.empty()) make_db(file, c.sql);
    testing::internal::CaptureStderr();
    app::repair_database_file(file);
    std::string err = testing::internal::GetCapturedStderr();
    std::string expected = c.stderr_lines;
    // The {} in the expected text stands for the file's path, which changes with each temporary
    // folder.
    if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, file.string());
    EXPECT_EQ(err, expected);
    if (c.sql.empty()) {
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    EXPECT_EQ(column_info(file), c.column);
    auto conn = core::SqliteConnection::open(file, SQLITE_OPEN_READONLY);
    // Without a migration table (the "no bookkeeping" case) prepare fails and the version check is
    // skipped.
    if (auto s = conn->prepare("SELECT version FROM _schema_migrations ORDER BY version"); s.ok()) {
      std::vector<int64_t> left;
      while (*s->step()) left.push_back(s->column<int64_t>(0).value());
      EXPECT_EQ(left, c.versions_left);
    }
  }
}

// With bookkeeping but no my_channels, records 17 and 22 are not deleted either: no output, and
// the bytes stay the same.
TEST(StartupRepair, FileWithoutMyChannelsStaysByteIdentical) {
  testsupport::TempDir dir;
  fs::path file = fs::path(dir.path()) / "quorvantis.db";
  make_db(file, std::string(kBookkeeping) + "CREATE TABLE channels (id TEXT PRIMARY KEY);");
  std::string before = testsupport::read_whole_file(file);
  testing::internal::CaptureStderr();
  app::repair_database_file(file);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testsupport::read_whole_file(file), before);
}

// The real program mends the local copy as well, although it never uses it.
TEST(StartupRepair, StartMendsTheLocalCopy) {
  testsupport::TempDir dir;
  auto env = testsupport::isolated_app_env(dir.path());
  fs::path local = fs::path(env["XDG_STATE_HOME"]) / "com.quorvantis.app/quorvantis.db";
  make_db(local, std::string(kBookkeeping) + "CREATE TABLE my_channels (id TEXT PRIMARY KEY);");
  testsupport::ServedApp app(QUORVANTIS_BIN, env);
  ASSERT_TRUE(app.ok()) << app.error();
  // The file is read only after the program has ended.
  EXPECT_EQ(app.process().stop(), 0);
  EXPECT_EQ(column_info(local), "channel_color TEXT no default");
  std::string err = app.process().stderr_text();
  EXPECT_NE(err.find("[startup] Fixed migrations at " + local.string() + " (deleted: 17=1, 22=1)\n"), std::string::npos) << err;
  // The roaming database was new: the repair found nothing there before the migrations created it.
  EXPECT_EQ(err.find("[startup] Fixed migrations at " + env["XDG_DATA_HOME"]), std::string::npos) << err;
}

// The repair runs at every start: its mends are committed together (the header's change counter, which
// a rollback-journal commit raises by one, moves once), and a file with nothing to mend is not written.
TEST(StartupRepair, CommitsItsMendsOnceAndNothingWhenNothingIsToMend) {
  // Reads the SQLite header's file change counter, four big-endian bytes at offset 24; bytes 00 00
  // 00 05 give 5.
  auto change_counter = [](const fs::path& file) {
    std::string head = testsupport::read_whole_file(file).substr(24, 4);
    return (uint32_t(uint8_t(head[0])) << 24) | (uint32_t(uint8_t(head[1])) << 16) | (uint32_t(uint8_t(head[2])) << 8) |
           uint32_t(uint8_t(head[3]));
  };
  struct Case {
    const char* name;
    std::string sql;
    // How much the counter should rise: 1 when there are mends, 0 when there are none.
    uint32_t commits;
  } cases[] = {
      {"two records and a missing column", std::string(kBookkeeping) + "CREATE TABLE my_channels (id TEXT PRIMARY KEY);", 1},
      {"nothing to mend", std::string(kBookkeeping) + "DELETE FROM _schema_migrations WHERE version IN (17, 22);"
                          "CREATE TABLE my_channels (id TEXT PRIMARY KEY, channel_color TEXT);", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    fs::path file = fs::path(dir.path()) / "quorvantis.db";
    make_db(file, c.sql);
    uint32_t before = change_counter(file);
    testing::internal::CaptureStderr();
    app::repair_database_file(file);
    // Captures the output only to keep the repair's messages out of the test log.
    testing::internal::GetCapturedStderr();
    // Unsigned subtraction, so a counter that wraps still gives the right difference.
    EXPECT_EQ(change_counter(file) - before, c.commits);
  }
}
