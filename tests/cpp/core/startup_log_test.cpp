/*
 * Runs core::append_startup_log with XDG_STATE_HOME pointed at a temporary folder and reads the
 * entries back: one per call, with multi-line text kept as one entry. It then points the log at a
 * folder that cannot be made, which must neither fail nor create anything.
 */
#include "core/startup_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/child_process.hpp"
#include "support/scoped_env_vars.hpp"
#include "support/startup_log_entries.hpp"

namespace fs = std::filesystem;
using testsupport::TempDir;

TEST(StartupLog, AppendsStampedEntriesAndNeverFails) {
  TempDir dir;
  {
    testsupport::ScopedEnvVars env({{"XDG_STATE_HOME", dir.path() + "/state"}});
    core::append_startup_log("first");
    core::append_startup_log("two\nlines");
    EXPECT_EQ(testsupport::startup_log_entries(dir.path() + "/state/com.quorvantis.app/startup_error.log"),
              (std::vector<std::string>{"first\n", "two\nlines\n"}));
  }
  // A state folder that cannot be created: nothing is written and nothing fails.
  std::ofstream(dir.path() + "/blocker") << "x";
  // blocker is a plain file, so no folder can be created beneath it.
  testsupport::ScopedEnvVars env({{"XDG_STATE_HOME", dir.path() + "/blocker/state"}});
  core::append_startup_log("lost");
  EXPECT_FALSE(fs::exists(dir.path() + "/blocker/state"));
}

