#pragma once
// The Google fake (build/fakes/fake-google) for the analytics commands: started once per suite,
// reached through QUORVANTIS_GOOGLE_API_URL, with its analytics rules, the frame's scripted replies
// and the record of requests. Commands run through the registry as the shell runs them; each call's
// diagnostic lines are captured, and no call may show the access token in a line or an error.
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <memory>
#include "core/json.hpp"
#include <sstream>
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "common/fake_process.hpp"
#include "core/config.hpp"
#include "support/scoped_env_vars.hpp"

namespace testsupport {

class GoogleAnalyticsFake : public ::testing::Test {
 protected:
  static constexpr const char* TOKEN = "ya29.Q9secretTOKEN";

  static void SetUpTestSuite() {
    google_ = new fakes::FakeProcess(std::string(QUORVANTIS_BUILD_DIR) + "/fakes/fake-google");
  }
  static void TearDownTestSuite() {
    delete google_;
    google_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(google_->started());
    point_at(google_->origin());
    google_->reset();
    control("/__control/analytics/reset", core::json::object());
  }
  void TearDown() override {
    env_.reset();
    core::reload_service_config();
  }

  void point_at(const std::string& origin) {
    env_.reset();
    env_ = std::make_unique<ScopedEnvVars>(
        std::map<std::string, std::optional<std::string>>{{"QUORVANTIS_GOOGLE_API_URL", origin}});
    core::reload_service_config();
  }
  // Nothing listens there: every request fails in transport.
  void network_down() { point_at("http://127.0.0.1:1"); }

  static void control(const std::string& path, const core::json& body) {
    httplib::Client c(google_->origin());
    auto res = c.Post(path, body.dump(), "application/json");
    ASSERT_TRUE(res && res->status == 200) << path;
  }
  // One analytics rule or a list of them (see tests/fakes/google/analytics_routes.hpp).
  static void rule(const core::json& r) { control("/__control/analytics/rules", r); }
  static core::json report_rule(core::json query, int status, core::json body, int times = 1) {
    return {{"method", "GET"}, {"path", "/v2/reports"}, {"query", std::move(query)},
            {"status", status}, {"body", std::move(body)}, {"times", times}};
  }
  static core::json rows_body(core::json rows) {
    return {{"kind", "youtubeAnalytics#resultTable"}, {"columnHeaders", core::json::array()}, {"rows", std::move(rows)}};
  }

  // Requests the fake saw on `path`, in order.
  static std::vector<core::json> seen(const std::string& path) {
    std::vector<core::json> out;
    for (auto& r : google_->requests())
      if (r["path"] == path) out.push_back(r);
    return out;
  }
  static std::vector<std::string> seen_values(const std::string& path, const std::string& key) {
    std::vector<std::string> out;
    for (auto& r : seen(path)) out.push_back(r["query"].value(key, "<none>"));
    return out;
  }

  struct Call {
    core::Result<core::json> answer = core::err("not run");
    std::vector<std::string> lines;
    std::string log;
    std::string error() const { return answer.ok() ? "<ok>" : answer.error(); }
    bool logged(const std::string& line) const {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    size_t count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }
  };

  // Runs a command through the registry with the access token added to `args`.
  static Call call(const std::string& name, core::json args) {
    if (!args.contains("accessToken")) args["accessToken"] = TOKEN;
    std::promise<core::Result<core::json>> promise;
    testing::internal::CaptureStderr();
    bool handled = commands::dispatch_command(
        {name, std::move(args)}, [&](core::Result<core::json> r) { promise.set_value(std::move(r)); });
    Call c;
    c.answer = handled ? promise.get_future().get() : core::err("not handled: " + name);
    c.log = testing::internal::GetCapturedStderr();
    std::istringstream in(c.log);
    for (std::string line; std::getline(in, line);) c.lines.push_back(line);
    EXPECT_EQ(c.log.find("Q9secret"), std::string::npos) << "the token shows in the log of " << name;
    if (!c.answer.ok()) {
      EXPECT_EQ(c.answer.error().find("Q9secret"), std::string::npos) << c.answer.error();
    } else {
      EXPECT_EQ(c.answer->dump().find("Q9secret"), std::string::npos);
    }
    return c;
  }
  static core::json range(core::json more = core::json::object()) {
    core::json a = {{"channelId", "UC1"}, {"startDate", "2024-05-01"}, {"endDate", "2024-05-31"}};
    a.update(more);
    return a;
  }

  static inline fakes::FakeProcess* google_ = nullptr;
  std::unique_ptr<ScopedEnvVars> env_;
};

}  // namespace testsupport
