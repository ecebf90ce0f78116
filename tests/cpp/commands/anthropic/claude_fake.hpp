#pragma once
// The fake maker's backend as a process (one per suite) and the configuration pointing at it, for
// the AI commands: scripted replies of the Claude relay and the bodies it received.
#include <gtest/gtest.h>

#include <future>
#include "core/json.hpp"
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "common/fake_process.hpp"
#include "core/base64.hpp"
#include "core/config.hpp"
#include "support/scoped_env_vars.hpp"

namespace testsupport {

class ClaudeFake : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    backend_ = new fakes::FakeProcess(std::string(QUORVANTIS_BUILD_DIR) + "/fakes/fake-backend");
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(backend_->started());
    env_ = std::make_unique<ScopedEnvVars>(
        std::map<std::string, std::optional<std::string>>{{"QUORVANTIS_BACKEND_URL", backend_->origin()}});
    core::reload_service_config();
    backend_->reset();
  }
  void TearDown() override {
    env_.reset();
    core::reload_service_config();
  }

  // The next answer of the relay: a status and a body (raw bytes).
  static void answer(int status, const std::string& body, const std::string& content_type = "application/json") {
    backend_->script({{"method", "POST"},
                      {"path", "/api/claude/chat"},
                      {"status", status},
                      {"body_base64", core::base64_encode(body)},
                      {"content_type", content_type}});
  }
  // A successful answer whose first block carries `text`.
  static void answer_text(const std::string& text) {
    answer(200, core::json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump());
  }
  static void drop_next() { backend_->script({{"method", "POST"}, {"path", "/api/claude/chat"}, {"drop", true}}); }

  // The exact bodies the relay received, in order.
  static std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (auto& r : backend_->requests())
      if (r["path"] == "/api/claude/chat") out.push_back(*core::base64_decode(r["body_base64"].get<std::string>()));
    return out;
  }
  static std::vector<core::json> requests() { return backend_->requests(); }
  // The `system` text of the only request received.
  static std::string only_system() {
    auto b = bodies();
    if (b.size() != 1) return "<" + std::to_string(b.size()) + " requests>";
    return core::json::parse(b[0])["system"].get<std::string>();
  }

  // A command through the registry, as the shell calls it.
  static core::Result<core::json> call(const std::string& name, core::json args) {
    std::promise<core::Result<core::json>> answer;
    bool handled = commands::dispatch_command({name, std::move(args)},
                                              [&](core::Result<core::json> r) { answer.set_value(std::move(r)); });
    if (!handled) return core::err("not handled: " + name);
    return answer.get_future().get();
  }
  static std::string error_of(const core::Result<core::json>& r) { return r.ok() ? "<ok>" : r.error(); }

  static inline fakes::FakeProcess* backend_ = nullptr;
  std::unique_ptr<ScopedEnvVars> env_;
};

}  // namespace testsupport
