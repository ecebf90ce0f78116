#pragma once
// One test's Google: the Google fake in-process, with the program's Google origins pointed at it.
#include <memory>
#include <string>
#include <vector>

#include "common/fake_server.hpp"
#include "core/config.hpp"
#include "google/google_fake.hpp"
#include "support/scoped_env_vars.hpp"

namespace testsupport {

// A scripted answer of the fake (see common/fake_server.hpp), answering one request.
inline fakes::ScriptedReply reply(std::string method, std::string path, int status, std::string body,
                                  std::string content_type = "application/json", int delay_ms = 0) {
  fakes::ScriptedReply r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  r.delay_ms = delay_ms;
  return r;
}

class GoogleFakeEnv {
 public:
  GoogleFakeEnv() {
    fakes::google::install_google_fake(server_, state_);
    server_.start();
    env_ = std::make_unique<ScopedEnvVars>(std::map<std::string, std::optional<std::string>>{
        {"QUORVANTIS_GOOGLE_OAUTH_URL", server_.origin()}, {"QUORVANTIS_GOOGLE_API_URL", server_.origin()}});
    core::reload_service_config();
  }
  ~GoogleFakeEnv() {
    env_.reset();
    core::reload_service_config();
  }

  void script(fakes::ScriptedReply r) { server_.script(std::move(r)); }
  fakes::google::GoogleState& state() { return state_; }
  fakes::FakeServer& server() { return server_; }
  std::string origin() const { return server_.origin(); }
  const std::string& client_id() const { return state_.client_id; }
  const std::string& client_secret() const { return state_.client_secret; }

  // Recorded requests to one path (all when empty).
  std::vector<fakes::RecordedRequest> requests(const std::string& path = "") const {
    std::vector<fakes::RecordedRequest> out;
    for (auto& r : server_.requests())
      if (path.empty() || r.path == path) out.push_back(r);
    return out;
  }
  // Tokens the fake accepts for its seeded account.
  std::string access_token() {
    std::lock_guard lock(state_.mu);
    return state_.issue_access_token(state_.consent_account);
  }
  std::string refresh_token() {
    std::lock_guard lock(state_.mu);
    return state_.issue_refresh_token(state_.consent_account);
  }

 private:
  fakes::google::GoogleState state_;
  fakes::FakeServer server_;
  std::unique_ptr<ScopedEnvVars> env_;
};

}  // namespace testsupport
