// The real program's failure roads: the start-up failure box and log entry, and the crash handler.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/message_box.hpp"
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
  EXPECT_EQ(p.wait(std::chrono::seconds(60)), 1);
  auto entries = startup_log_entries(env["XDG_STATE_HOME"] + "/com.quorvantis.app/startup_error.log");
  ASSERT_EQ(entries.size(), 1u);
  const std::string prefix = "Failed to start Quorvantis: ";
  ASSERT_EQ(entries[0].rfind(prefix, 0), 0u) << entries[0];
  std::string error = entries[0].substr(prefix.size(), entries[0].size() - prefix.size() - 1);
  std::string err = p.stderr_text();
  EXPECT_NE(err.find("Quorvantis - Startup Error\n" + app::startup_failure_text(error) + "\n"), std::string::npos) << err;
  // The failure text names the Linux runtime and the log by its unexpanded variable.
  std::string text = app::startup_failure_text("E");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
  EXPECT_NE(text.find("\n1. Missing WebKitGTK runtime (libwebkit2gtk-4.1) or no graphical display\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n\nError log saved to: $XDG_STATE_HOME/com.quorvantis.app/startup_error.log"));
  EXPECT_EQ(text.find("WebView2"), std::string::npos);
}

TEST(CrashHandler, FatalSignalIsLoggedShownAndEndsTheProcess) {
  TempDir dir;
  auto env = headless_env(dir.path());
  testsupport::ServedApp app(QUORVANTIS_BIN, env);
  ASSERT_TRUE(app.ok()) << app.error();
  EXPECT_EQ(app.process().stop(SIGSEGV), 128 + SIGSEGV);
  auto entries = startup_log_entries(env["XDG_STATE_HOME"] + "/com.quorvantis.app/startup_error.log");
  ASSERT_EQ(entries.size(), 1u);
  // A signal sent to the process lands on any of its threads.
  EXPECT_TRUE(std::regex_match(entries[0], std::regex(fmt::format(
                                               "Application panic: fatal signal SIGSEGV \\(invalid memory access\\) "
                                               "sent by process {} on thread \\d+\n",
                                               getpid()))))
      << entries[0];
  std::string err = app.process().stderr_text();
  EXPECT_NE(err.find("Quorvantis - Crash\n" + app::crash_text() + "\n"), std::string::npos) << err;
  EXPECT_NE(app::crash_text().find("\n$XDG_STATE_HOME/com.quorvantis.app/startup_error.log\n"), std::string::npos);
}
