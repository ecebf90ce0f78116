#pragma once
// The Google fake: OAuth consent and token endpoints, user-info, YouTube Data API channels and
// activities, the People API and the YouTube Reporting API, over one shared state (accounts, codes,
// tokens, jobs, reports). Each API family registers its routes from a file of its own; a new family
// adds an install_*_routes function here and one line in install_google_fake().
//
// Usable in-process (tests: build a GoogleState, a fakes::FakeServer, call install_google_fake, start)
// or as the fake-google executable (main.cpp), driven through its control routes.
#include "core/json.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/fake_server.hpp"

namespace fakes::google {

using core::json;

// One Google account of the fake: the channels it owns (Data API channel resources, as returned by
// channels.list) and its profile.
struct Account {
  std::string email;
  std::string name;
  json channels = json::array();  // items of channels.list, in reply order
};

struct IssuedCode {
  std::string account;  // email
  std::string client_id;
  std::string redirect_uri;
  std::string code_challenge;
  std::string code_challenge_method;
  std::string scope;
};

struct Job {
  std::string id, report_type_id, name, create_time, account;
};

struct Report {
  std::string id, job_id, start_time, end_time, create_time;
  std::string download_path;  // "" = no downloadUrl member
  std::string csv;
};

class GoogleState {
 public:
  GoogleState();

  // Everything below is guarded by mu; routes lock it for the span of one answer.
  mutable std::mutex mu;

  std::string client_id = "test-client-id.apps.googleusercontent.com";
  std::string client_secret = "test-client-secret";
  std::vector<Account> accounts;
  std::string consent_account;              // email the consent page signs in (default: first account)
  std::string consent_error;                // non-empty: the consent page redirects with error=<this>
  int64_t expires_in = 3599;                // lifetime sent with every access token
  std::map<std::string, IssuedCode> codes;  // spent on first use
  std::map<std::string, std::string> refresh_tokens;  // refresh token -> email
  std::map<std::string, std::string> access_tokens;   // access token -> email
  std::vector<Job> jobs;
  std::vector<Report> reports;
  int next_id = 1;
  // Every answer of the fake (not the controls) leaves this long after its request came.
  std::atomic<int> latency_ms{0};

  // Issues a fresh token for an account (used by the token routes and by tests that seed tokens).
  std::string issue_access_token(const std::string& email);
  std::string issue_refresh_token(const std::string& email);
  const Account* account(const std::string& email) const;
  // The account a request's "Authorization: Bearer <token>" belongs to, or nullptr.
  const Account* bearer_account(const httplib::Request& req) const;
  std::string new_id(const std::string& prefix);
};

// Google's JSON error body: {"error":{"code":N,"message":"...","status":"..."}}.
void reply_google_error(httplib::Response& res, int status, const std::string& message, const std::string& status_text);
void reply_json(httplib::Response& res, const json& body, int status = 200);
// Answers 401 (and returns nullptr) when the request has no live bearer token.
const Account* require_bearer(const GoogleState& state, const httplib::Request& req, httplib::Response& res);

void install_oauth_routes(FakeServer& server, GoogleState& state);
void install_data_routes(FakeServer& server, GoogleState& state);
void install_reporting_routes(FakeServer& server, GoogleState& state);
void install_control_routes(FakeServer& server, GoogleState& state);

// All of the above.
void install_google_fake(FakeServer& server, GoogleState& state);

}  // namespace fakes::google
