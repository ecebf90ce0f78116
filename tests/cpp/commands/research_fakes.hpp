#pragma once
// The outside services of the competitor-research commands for one test: the fake maker's backend
// and the fake image host as processes (started once per suite), the configuration pointing at them,
// the XDG folders in a temp folder, and the quota counter at 0.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include "core/json.hpp"
#include <string>

#include "commands/registry.hpp"
#include "common/fake_process.hpp"
#include "cpp/commands/command_call.hpp"
#include "core/config.hpp"
#include "core/db_pool.hpp"
#include "core/quota.hpp"
#include "db/migration_runner.hpp"
#include "support/child_process.hpp"
#include "support/scoped_env_vars.hpp"

namespace testsupport {

class ResearchFakes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string fakes_dir = std::string(QUORVANTIS_BUILD_DIR) + "/fakes/";
    images_ = new fakes::FakeProcess(fakes_dir + "fake-image-host");
    backend_ = new fakes::FakeProcess(fakes_dir + "fake-backend", {"--image-host", images_->origin()});
  }
  static void TearDownTestSuite() {
    delete backend_;
    delete images_;
    backend_ = images_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(images_->started() && backend_->started());
    env_ = std::make_unique<ScopedEnvVars>(std::map<std::string, std::optional<std::string>>{
        {"QUORVANTIS_BACKEND_URL", backend_->origin()},
        {"QUORVANTIS_YOUTUBE_IMAGE_URL", images_->origin()},
        {"XDG_DATA_HOME", dir_.path() + "/data"},
        {"XDG_STATE_HOME", dir_.path() + "/state"},
        {"XDG_RUNTIME_DIR", dir_.path()},
        {"QUORVANTIS_EXPORTS_DIR", dir_.path() + "/exports"}});
    core::reload_service_config();
    backend_->reset();
    images_->reset();
    core::reset_quota_counter();
    (void)core::DB_POOL().install(nullptr);
  }
  void TearDown() override {
    (void)core::DB_POOL().install(nullptr);
    env_.reset();
    core::reload_service_config();
  }

  // A pool over <XDG_DATA_HOME>/com.quorvantis.app/quorvantis.db, migrated as at start.
  void init_pool_with_tables() {
    ASSERT_TRUE(core::init_pool().ok());
    auto file = core::db_file_path();
    ASSERT_TRUE(file.ok());
    auto conn = core::SqliteConnection::open(*file, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(db::apply_migrations(*conn, db::quorvantis_migrations()).ok());
  }

  // Requests the backend saw on `path`, in order.
  std::vector<core::json> seen(const std::string& path) const {
    std::vector<core::json> out;
    for (auto& r : backend_->requests())
      if (r["path"] == path) out.push_back(r);
    return out;
  }

  // A command through the registry, as the shell calls it.
  static core::Result<core::json> call(const std::string& name, core::json args) {
    return call_command(name, std::move(args));
  }

  static std::string error_of(const core::Result<core::json>& r) { return testsupport::error_of(r); }

  static inline fakes::FakeProcess* backend_ = nullptr;
  static inline fakes::FakeProcess* images_ = nullptr;
  TempDir dir_;
  std::unique_ptr<ScopedEnvVars> env_;
};

}  // namespace testsupport
