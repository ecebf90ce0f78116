// Controls of the Google fake, for tests that run it as a process (in-process tests use GoogleState):
//   POST /__control/google/client   {"client_id","client_secret","expires_in"}   (any subset)
//   POST /__control/google/accounts [{"email","name","channels":[channel resources]}]   replaces them
//   POST /__control/google/consent  {"account":EMAIL, "error":"access_denied"|""}
//   POST /__control/google/tokens   {"email"} -> {"access_token","refresh_token"} issued for it
//   POST /__control/google/reports  {"job_id", "reports":[{"id","create_time","start_time","end_time",
//                                    "download_path","csv"}]}   appends reports to a job
//   GET  /__control/google/state    -> {"jobs":[...], "reports":[ids]}
//   POST /__control/google/latency  {"delay_ms":N}   every later answer (controls aside) waits N ms, as
//                                    a distant Google would; 0 turns it off
// The shared frame's /__control/script, /__control/requests and /__control/reset work as well.
#include "google/google_fake.hpp"

namespace fakes::google {

namespace {
template <class F>
void with_body(GoogleState& state, const httplib::Request& req, httplib::Response& res, F f) {
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) {
    res.status = 400;
    return;
  }
  std::lock_guard lock(state.mu);
  reply_json(res, f(body));
}
}  // namespace

void install_control_routes(FakeServer& server, GoogleState& state) {
  auto& http = server.http();
  http.Post("/__control/google/client", [&state](const httplib::Request& q, httplib::Response& r) {
    with_body(state, q, r, [&](const json& b) {
      state.client_id = b.value("client_id", state.client_id);
      state.client_secret = b.value("client_secret", state.client_secret);
      state.expires_in = b.value("expires_in", state.expires_in);
      return json::object();
    });
  });
  http.Post("/__control/google/accounts", [&state](const httplib::Request& q, httplib::Response& r) {
    with_body(state, q, r, [&](const json& b) {
      state.accounts.clear();
      for (const auto& a : b)
        state.accounts.push_back({a.value("email", ""), a.value("name", ""), a.value("channels", json::array())});
      if (!state.accounts.empty()) state.consent_account = state.accounts.front().email;
      return json::object();
    });
  });
  http.Post("/__control/google/consent", [&state](const httplib::Request& q, httplib::Response& r) {
    with_body(state, q, r, [&](const json& b) {
      state.consent_account = b.value("account", state.consent_account);
      state.consent_error = b.value("error", state.consent_error);
      return json::object();
    });
  });
  http.Post("/__control/google/tokens", [&state](const httplib::Request& q, httplib::Response& r) {
    with_body(state, q, r, [&](const json& b) {
      std::string email = b.value("email", state.consent_account);
      return json{{"access_token", state.issue_access_token(email)}, {"refresh_token", state.issue_refresh_token(email)}};
    });
  });
  http.Post("/__control/google/reports", [&state](const httplib::Request& q, httplib::Response& r) {
    with_body(state, q, r, [&](const json& b) {
      std::string job = b.value("job_id", "");
      for (const auto& x : b.value("reports", json::array()))
        state.reports.push_back({x.value("id", state.new_id("report-")), job, x.value("start_time", ""),
                                 x.value("end_time", ""), x.value("create_time", ""), x.value("download_path", ""),
                                 x.value("csv", "")});
      return json::object();
    });
  });
  http.Post("/__control/google/latency", [&state](const httplib::Request& q, httplib::Response& r) {
    with_body(state, q, r, [&](const json& b) {
      state.latency_ms = b.value("delay_ms", 0);
      return json::object();
    });
  });
  http.Get("/__control/google/state", [&state](const httplib::Request&, httplib::Response& r) {
    std::lock_guard lock(state.mu);
    json jobs = json::array(), reports = json::array();
    for (const auto& j : state.jobs)
      jobs.push_back({{"id", j.id}, {"reportTypeId", j.report_type_id}, {"name", j.name}, {"account", j.account}});
    for (const auto& x : state.reports) reports.push_back(x.id);
    reply_json(r, {{"jobs", jobs}, {"reports", reports}});
  });
}

}  // namespace fakes::google
