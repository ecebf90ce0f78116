// The real program's failure roads: the start-up failure box and log entry, and the crash handler.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/message_box.hpp"
#include "core/paths.hpp"
#include "db/migration_runner.hpp"
#include "support/child_process.hpp"
#include "support/file_text.hpp"
#include "support/scoped_env_vars.hpp"
#include "support/startup_log_entries.hpp"
#include "support/served_app.hpp"

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {
using testsupport::startup_log_entries;

// Empty DISPLAY and WAYLAND_DISPLAY leave the program no graphical display, so a window start
// fails.
std::map<std::string, std::string> headless_env(const std::string& root) {
  auto env = testsupport::isolated_app_env(root);
  env["DISPLAY"] = "";
  env["WAYLAND_DISPLAY"] = "";
  return env;
}
}  // namespace

TEST(StartupFailure, WindowThatCannotStartIsLoggedAndShown) {
  TempDir dir;
  auto env = headless_env(dir.path());
  ChildProcess p({QUORVANTIS_BIN}, env);
  // A failed window start ends the process with status 1 after it writes the log and the box.
  EXPECT_EQ(p.wait(std::chrono::seconds(60)), 1);
  auto entries = startup_log_entries(env["XDG_STATE_HOME"] + "/com.quorvantis.app/startup_error.log");
  ASSERT_EQ(entries.size(), 1u);
  const std::string prefix = "Failed to start Quorvantis: ";
  ASSERT_EQ(entries[0].rfind(prefix, 0), 0u) << entries[0];
  // The error is the entry after the prefix, without its final newline.
  std::string error = entries[0].substr(prefix.size(), entries[0].size() - prefix.size() - 1);
  std::string err = p.stderr_text();
  // With no display, the box's title and text go to stderr.
  EXPECT_NE(err.find("Quorvantis - Startup Error\n" + app::startup_failure_text(error) + "\n"), std::string::npos) << err;
  // The failure text names the Linux runtime and the log by its unexpanded variable.
  std::string text = app::startup_failure_text("E");
  // 12 line breaks, so the failure text has 13 lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
  EXPECT_NE(text.find("\n1. Missing WebKitGTK runtime (libwebkit2gtk-4.1) or no graphical display\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n\nError log saved to: $XDG_STATE_HOME/com.quorvantis.app/startup_error.log"));
  EXPECT_EQ(text.find("WebView2"), std::string::npos);
}

// Serve mode's start-up failures, with the database file held by another program (a second SQLite
// handle here): the box names the file and says to close that program, with no advice about
// WebKitGTK or reinstalling; any other failure without a window gives no window advice either.
TEST(StartupFailure, ServeModeSaysWhatFitsTheFailure) {
  struct Case {
    const char* what;
    const char* held_by_other;  // the other handle's statement, kept open while the program starts
    // Whether the program must report the file as held by another program.
    bool database_in_use;
  } cases[] = {
      {"write transaction", "BEGIN IMMEDIATE", true},
      {"exclusive lock", "BEGIN EXCLUSIVE", true},
      {"migration of a newer version", nullptr, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto env = headless_env(dir.path());
    const fs::path database = fs::path(env["XDG_DATA_HOME"]) / core::kAppIdentifier / core::kDatabaseFileName;
    fs::create_directories(database.parent_path());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &other), SQLITE_OK);
    const std::string unknown_migration = fmt::format(
        "CREATE TABLE {0} (version INTEGER PRIMARY KEY, description TEXT NOT NULL, installed_on DATETIME NOT NULL "
        "DEFAULT CURRENT_TIMESTAMP, success INTEGER NOT NULL, checksum BLOB NOT NULL, execution_time INTEGER NOT NULL);"
        "INSERT INTO {0} (version, description, success, checksum, execution_time) VALUES (999, 'newer', 1, x'00', 0)",
        db::kMigrationTable);
    // In the held cases, the other handle first creates a table so that the file is a real
    // database, then takes the lock. In the third, it writes a migration table with a version 999
    // record that this build does not know.
    ASSERT_EQ(sqlite3_exec(other, c.held_by_other ? "CREATE TABLE notes (x)" : unknown_migration.c_str(), nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // BEGIN IMMEDIATE blocks the program's writes. BEGIN EXCLUSIVE, in rollback-journal mode,
    // blocks its reads as well.
    if (c.held_by_other) ASSERT_EQ(sqlite3_exec(other, c.held_by_other, nullptr, nullptr, nullptr), SQLITE_OK) << c.what;

    ChildProcess p({QUORVANTIS_BIN, "--serve"}, env);
    EXPECT_EQ(p.wait(std::chrono::seconds(120)), 1) << c.what;
    // The lock is released only after the program has exited. In the migration case there is no
    // open transaction, and the result of ROLLBACK is ignored.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    auto entries = startup_log_entries(env["XDG_STATE_HOME"] + "/com.quorvantis.app/startup_error.log");
    ASSERT_EQ(entries.size(), 1u) << c.what;
    const std::string prefix = "Failed to start Quorvantis: ";
    ASSERT_EQ(entries[0].rfind(prefix, 0), 0u) << entries[0];
    std::string error = entries[0].substr(prefix.size(), entries[0].size() - prefix.size() - 1);
    std::string err = p.stderr_text();
    if (c.database_in_use) {
      EXPECT_EQ(error, "another program is using the database file " + database.string()) << c.what;
      EXPECT_NE(err.find("Quorvantis - Startup Error\n" + app::database_in_use_text(database.string()) + "\n"),
                std::string::npos)
          << c.what << ": " << err;
    } else {
      // The false argument drops the window advice from the text.
      EXPECT_NE(err.find("Quorvantis - Startup Error\n" + app::startup_failure_text(error, false) + "\n"),
                std::string::npos)
          << c.what << ": " << err;
    }
    EXPECT_EQ(err.find("WebKitGTK"), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(err.find("display"), std::string::npos) << c.what << ": " << err;
    // "einstall" matches both "Reinstall" and "reinstall".
    if (c.database_in_use) EXPECT_EQ(err.find("einstall"), std::string::npos) << c.what << ": " << err;
  }
  // The log path is given with the unexpanded variable, not the real folder.
  EXPECT_EQ(app::database_in_use_text("/data/quorvantis.db"),
            "Quorvantis failed to start.\n\nAnother program is using the database file /data/quorvantis.db.\n\n"
            "Please close that program, then start Quorvantis again.\n\n"
            "Error log saved to: $XDG_STATE_HOME/com.quorvantis.app/startup_error.log");
}

TEST(CrashHandler, FatalSignalIsLoggedShownAndEndsTheProcess) {
  TempDir dir;
  auto env = headless_env(dir.path());
  testsupport::ServedApp app(QUORVANTIS_BIN, env);
  ASSERT_TRUE(app.ok()) << app.error();
  // The handler must end the process with status 128 + SIGSEGV, which is 139 on Linux.
  EXPECT_EQ(app.process().stop(SIGSEGV), 128 + SIGSEGV);
  auto entries = startup_log_entries(env["XDG_STATE_HOME"] + "/com.quorvantis.app/startup_error.log");
  // There is exactly one entry, the panic line. It names the sender of the signal, which is this
  // test process, hence getpid().
  ASSERT_EQ(entries.size(), 1u);
  // A signal sent to the process lands on any of its threads.
  EXPECT_TRUE(std::regex_match(entries[0], std::regex(fmt::format(
                                               "Application panic: fatal signal SIGSEGV \\(invalid memory access\\) "
                                               "sent by process {} on thread \\d+\n",
                                               getpid()))))
      << entries[0];
  std::string err = app.process().stderr_text();
  EXPECT_NE(err.find("Quorvantis - Crash\n" + app::crash_text() + "\n"), std::string::npos) << err;
  // The crash text also names the log by its unexpanded variable, on a line of its own.
  EXPECT_NE(app::crash_text().find("\n$XDG_STATE_HOME/com.quorvantis.app/startup_error.log\n"), std::string::npos);
}
