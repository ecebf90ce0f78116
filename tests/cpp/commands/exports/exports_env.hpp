/*
 * Gives each export test its own export root: SetUp sets QUORVANTIS_EXPORTS_DIR to
 * "<temp>/exports" through a scoped override, and TearDown drops it. The root is never created
 * here, so tests decide whether it exists.
 */
#pragma once
// One test's export root: QUORVANTIS_EXPORTS_DIR names "<temp>/exports", which does not exist yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cpp/commands/command_call.hpp"
#include "support/child_process.hpp"
#include "support/scoped_env_vars.hpp"

namespace testsupport {

class ExportsEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<ScopedEnvVars>(
        std::map<std::string, std::optional<std::string>>{{"QUORVANTIS_EXPORTS_DIR", root().string()}});
  }
  // Dropping the override here ends it before dir_ is destroyed.
  void TearDown() override { env_.reset(); }

  std::filesystem::path root() const { return std::filesystem::path(dir_.path()) / "exports"; }
  std::filesystem::path temp_folder() const { return root() / "audio" / "temp"; }
  // std::filesystem::canonical resolves links and throws if the path is missing, so expected
  // answers name resolved folders.
  std::filesystem::path real(const std::filesystem::path& p) const { return std::filesystem::canonical(p); }

  // Writes `bytes` at `path`, creating its folders.
  static void put_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  TempDir dir_;
  std::unique_ptr<ScopedEnvVars> env_;
};

}  // namespace testsupport
