// GTK and WebKitGTK live in the window module, which only a window start loads: serve mode runs
// without them, also with a display at hand and when a page asks for a dialog. libcurl and libsecret
// are opened on their first use only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/message_box.hpp"
#include "core/sqlite.hpp"
#include "common/fake_server.hpp"
#include "support/child_process.hpp"
#include "support/served_app.hpp"
#include "support/startup_log_entries.hpp"
#include "support/xvfb_display.hpp"

namespace {
std::string mapped_files(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  return std::string((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(WindowModule, ServeModeNeverLoadsGtkOrWebKit) {
  testsupport::TempDir dir;
  auto env = testsupport::isolated_app_env(dir.path());
  env["DISPLAY"] = ":0";  // a display to use, were serve mode to look for one
  testsupport::ServedApp app(QUORVANTIS_BIN, env);
  ASSERT_TRUE(app.ok()) << app.error();
  // The dialog plugin asks whether a window exists; in serve mode that must not load the module.
  auto answer = app.call("plugin:dialog|message", {{"message", "hello"}});
  EXPECT_EQ(answer.status, 400) << answer.body.dump();
  const std::string maps = mapped_files(app.process().pid());
  ASSERT_NE(maps.find("quorvantis"), std::string::npos) << "the process's maps could not be read";
  for (const char* library : {"libquorvantis-window", "libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libgdk-3"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded in serve mode";
}

// A serve start maps neither libcurl nor libsecret (nor what they bring); the first command that needs
// one opens it and goes through: the update check reaches its server, a secret is protected.
TEST(LibrariesOnDemand, ServeModeOpensLibcurlAndLibsecretOnFirstUse) {
  fakes::FakeServer updates;  // has no update manifest
  fakes::ScriptedReply missing;
  missing.path = "/latest.json";
  missing.status = 404;
  missing.times = -1;
  updates.script(missing);
  ASSERT_GT(updates.start(), 0);

  testsupport::TempDir dir;
  auto env = testsupport::isolated_app_env(dir.path());
  env["QUORVANTIS_UPDATE_URL"] = updates.origin() + "/latest.json";
  // The keyring is asked, on a session bus that is not there (the user's own keyring is never
  // touched); the key file then serves.
  env["QUORVANTIS_SECRET_BACKEND"] = "";
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + dir.path() + "/no-bus";
  testsupport::ServedApp app(QUORVANTIS_BIN, env);
  ASSERT_TRUE(app.ok()) << app.error();

  struct Case {
    const char* library;
    const char* command;
    core::json args;
    int status;
    core::json body;
  };
  const Case cases[] = {
      {"libcurl", "plugin:updater|check", core::json::object(), 400,
       "Failed to check for updates: the update server answered HTTP 404"},
      {"libsecret", "plugin:secret|protect", {{"value", "a secret"}}, 200, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    EXPECT_EQ(mapped_files(app.process().pid()).find(c.library), std::string::npos) << "loaded before its first use";
    auto answer = app.call(c.command, c.args);
    EXPECT_EQ(answer.status, c.status) << answer.body.dump();
    if (!c.body.is_null()) {
      EXPECT_EQ(answer.body, c.body);
    }
    EXPECT_NE(mapped_files(app.process().pid()).find(c.library), std::string::npos) << "not loaded by its first use";
  }
  EXPECT_EQ(updates.requests().size(), 1u);
}

// The window runs the migrations while its web view starts; a database they refuse still ends the
// start with the start-up error box (its stderr copy and the log entry), the window torn down unshown.
TEST(WindowModule, MigrationFailureDuringTheWindowStartShowsTheStartupError) {
  if (!testsupport::find_on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  testsupport::XvfbDisplay x;
  ASSERT_TRUE(x.running()) << x.error();
  testsupport::TempDir dir;
  auto env = testsupport::isolated_app_env(dir.path());
  for (auto& [k, v] : testsupport::display_env(x.display())) env[k] = v;
  const std::filesystem::path db = env["XDG_DATA_HOME"] + "/com.quorvantis.app/quorvantis.db";
  std::filesystem::create_directories(db.parent_path());
  {
    auto c = core::SqliteConnection::open(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c->execute_batch("CREATE TABLE _schema_migrations (version INTEGER PRIMARY KEY, description TEXT NOT NULL, "
                                 "installed_on DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, success INTEGER NOT NULL, "
                                 "checksum BLOB NOT NULL, execution_time INTEGER NOT NULL);"
                                 "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) "
                                 "VALUES (99, 'from the future', 1, x'00', 0);")
                    .ok());
  }
  const std::string error =
      "database sqlite:quorvantis.db: migration 99 was previously applied but is missing in the resolved migrations";
  const std::string box = "Quorvantis - Startup Error\n" + app::startup_failure_text(error) + "\n";
  testsupport::ChildProcess p({QUORVANTIS_BIN}, env);
  // The box's dialog waits for a click on the display; its stderr copy comes first.
  for (int i = 0; i < 600 && p.stderr_text().find(box) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(p.stderr_text().find(box), std::string::npos) << p.stderr_text();
  auto entries = testsupport::startup_log_entries(env["XDG_STATE_HOME"] + "/com.quorvantis.app/startup_error.log");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], "Failed to start Quorvantis: " + error + "\n");
  EXPECT_EQ(p.stderr_text().find("CRITICAL"), std::string::npos) << p.stderr_text();
  p.stop(SIGKILL);
}

// The program carries its window module: the program file alone (as an update installs it) opens the
// window, with no module file beside it.
TEST(WindowModule, TheProgramFileAloneOpensTheWindow) {
  if (!testsupport::find_on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  testsupport::XvfbDisplay x;
  ASSERT_TRUE(x.running()) << x.error();
  testsupport::TempDir dir, bin;
  const std::filesystem::path alone = std::filesystem::path(bin.path()) / "quorvantis";
  std::filesystem::copy_file(QUORVANTIS_BIN, alone);
  std::filesystem::permissions(alone, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  auto env = testsupport::isolated_app_env(dir.path());
  for (auto& [k, v] : testsupport::display_env(x.display())) env[k] = v;
  env["QUORVANTIS_WINDOW_PROBE"] = "1";
  testsupport::ChildProcess app({alone.string()}, env);
  std::optional<std::string> line;
  while ((line = app.read_stdout_line(std::chrono::seconds(60))) && line->rfind("window-probe:", 0) != 0) {
  }
  EXPECT_EQ(line.value_or("none").rfind("window-probe: quota=0 ", 0), 0u) << line.value_or("none") << "\n"
                                                                           << app.stderr_text();
  EXPECT_EQ(app.stop(SIGTERM), 0);
}
