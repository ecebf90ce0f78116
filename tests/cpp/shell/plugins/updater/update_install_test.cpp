// Updates end to end: the real program in serve mode against the fake update server, replacing a
// copy of a program in a temp folder (QUORVANTIS_UPDATE_TARGET).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "../plugin_test_support.hpp"
#include "../serve_app.hpp"
#include "shell/plugins/updater/minisign.hpp"
#include "shell/plugins/updater/updater.hpp"

namespace fs = std::filesystem;
using core::json;
using plugintest::slurp;
using testsupport::ChildProcess;

namespace {
// Opens in binary mode and truncates, so the bytes are written exactly as given.
void spit(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class UpdateInstall : public ::testing::Test {
 protected:
  // The key, package and target come first because the fake server and the program need their
  // paths; the program starts last because its environment needs the server's origin.
  void SetUp() override {
    auto key = shell::updater::generate_signing_key();
    pubkey_ = shell::updater::public_key_config_text(key);
    spit(dir_.path() + "/key.secret", shell::updater::secret_key_file_text(key));
    // The "new version": another real program (exits 1 where the installed one exits 0).
    new_program_ = slurp("/bin/false");
    spit(dir_.path() + "/package", new_program_);
    fs::create_directories(dir_.path() + "/install");
    target_ = dir_.path() + "/install/quorvantis";
    fs::copy_file("/bin/true", target_);
    old_program_ = slurp(target_);

    // The fake server signs the package with the secret key file and advertises it as version
    // 1.2.0.
    fake_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        QUORVANTIS_BUILD_DIR "/fakes/fake-update_server", "--secret-key", dir_.path() + "/key.secret", "--package",
        dir_.path() + "/package", "--version", "1.2.0"});
    auto line = fake_->read_stdout_line();
    ASSERT_TRUE(line) << fake_->stderr_text();
    origin_ = line->substr(std::string("Listening on ").size());

    auto env = testsupport::isolated_app_env(dir_.path() + "/app");
    env["QUORVANTIS_UPDATE_URL"] = origin_ + "/updater.json";
    env["QUORVANTIS_UPDATE_PUBKEY"] = pubkey_;
    // The updater replaces this copy instead of the running binary.
    env["QUORVANTIS_UPDATE_TARGET"] = target_;
    app_ = std::make_unique<plugintest::ServeApp>(env);
    ASSERT_NE(app_->port, 0) << app_->proc.stderr_text();
  }

  void fake_control(const std::string& path, const json& body) {
    httplib::Client c(origin_);
    auto r = c.Post(path.c_str(), body.dump(), "application/json");
    // A failed control request records a fatal failure and returns from this helper.
    ASSERT_TRUE(r && r->status == 200);
  }

  int run_target() {
    ChildProcess p({target_});
    // Gives -1 if the program has not exited within 10 s.
    return p.wait(std::chrono::seconds(10)).value_or(-1);
  }

  testsupport::TempDir dir_;
  std::string pubkey_, new_program_, old_program_, target_, origin_;
  std::unique_ptr<ChildProcess> fake_;
  std::unique_ptr<plugintest::ServeApp> app_;
};
}  // namespace

TEST_F(UpdateInstall, InstallsASignedPackageOverTheProgramAndReportsProgress) {
  // The stream is opened before the install so that no progress event is sent before collection
  // starts.
  app_->collect_events();
  auto found = app_->call("plugin:updater|check");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found.value()["version"], "1.2.0");
  EXPECT_EQ(found.value()["currentVersion"], "1.0.0");
  EXPECT_EQ(found.value()["date"], "2026-01-15T10:00:00Z");
  EXPECT_EQ(found.value()["body"], "Faster start-up and fixes.");

  auto installed = app_->call("plugin:updater|download_and_install");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(slurp(target_), new_program_);
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(run_target(), 1);  // the installed file is the new program and runs
  // Exactly one entry remains, so no temp or backup file is left beside the installed program.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() + "/install"), fs::directory_iterator()), 1);

  // Waits until the last collected progress event is Finished, or until the 30 s time-out.
  auto events = app_->events_named("updater://progress", [](const std::vector<json>& e) {
    return !e.empty() && e.back()["event"] == "Finished";
  });
  // At least Started, one Progress and Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), json({{"event", "Started"}, {"data", {{"contentLength", new_program_.size()}}}}));
  EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
  uint64_t sum = 0;
  // Every event between the first and the last must be Progress, and their chunk lengths must add
  // up to the package size; for example, a 10000-byte package sent as chunks of 6000 and 4000 sums
  // to 10000.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    sum += events[i]["data"]["chunkLength"].get<uint64_t>();
  }
  EXPECT_EQ(sum, new_program_.size());
}

TEST_F(UpdateInstall, NeverInstallsAPackageThatDoesNotVerify) {
  // Both modes make the fake server serve a signature that does not verify against the configured
  // key.
  for (const char* mode : {"bad-signature", "other-key"}) {
    fake_control("/__update/config", {{"mode", mode}});
    ASSERT_TRUE(app_->call("plugin:updater|check").ok()) << mode;
    auto r = app_->call("plugin:updater|download_and_install");
    ASSERT_FALSE(r.ok()) << mode;
    // Only the start of the message is fixed; the cause that follows differs between the two
    // modes.
    EXPECT_EQ(r.error().rfind("The update was not installed: the update signature is not valid: ", 0), 0u) << r.error();
    EXPECT_EQ(slurp(target_), old_program_) << mode;
    EXPECT_EQ(run_target(), 0);
    // A refused install must leave only the original file in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() + "/install"), fs::directory_iterator()), 1);
  }
}

TEST_F(UpdateInstall, ReportsServerFailuresAndNoUpdate) {
  // The script makes the server answer /updater.json with 500 and the body "oops".
  fake_control("/__control/script", {{"path", "/updater.json"}, {"status", 500}, {"body", "oops"}});
  auto check = app_->call("plugin:updater|check");
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error(), "Failed to check for updates: the update server answered HTTP 500");

  // The test expects this second check to succeed, so the scripted failure covers one request
  // only.
  ASSERT_TRUE(app_->call("plugin:updater|check").ok());
  fake_control("/__control/script", {{"path", "/package"}, {"status", 500}, {"body", "oops"}});
  auto download = app_->call("plugin:updater|download_and_install");
  ASSERT_FALSE(download.ok());
  EXPECT_EQ(download.error(), "Failed to download the update: the update server answered HTTP 500");
  EXPECT_EQ(slurp(target_), old_program_);

  fake_control("/__update/config", {{"mode", "no-update"}});
  // When there is no newer version, check returns null instead of an error.
  EXPECT_EQ(app_->call("plugin:updater|check").value(), nullptr);
}

TEST_F(UpdateInstall, ASlowManifestEndsInATimeOut) {
  // The server waits 1500 ms, far beyond the 200 ms limit set below, so check_for_update is called
  // directly with its own options.
  fake_control("/__control/script", {{"path", "/updater.json"}, {"delay_ms", 1500}, {"body", "{}"}});
  shell::updater::UpdaterOptions o;
  o.manifest_url = origin_ + "/updater.json";
  o.public_key = pubkey_;
  o.current_version = "1.0.0";
  o.manifest_timeout = std::chrono::milliseconds(200);
  auto r = shell::updater::check_for_update(o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Failed to check for updates: ", 0), 0u);
  // "imeout" matches both "Timeout" and "timeout".
  EXPECT_NE(r.error().find("imeout"), std::string::npos) << r.error();
}
