// YouTube Reporting API v1: jobs of the token's account, their reports, and report downloads
// ("/v1/media/..."). A job id may hold any character; it is matched after percent-decoding.
#include "google/google_fake.hpp"

namespace fakes::google {

namespace {
json job_json(const Job& j) {
  return {{"id", j.id}, {"reportTypeId", j.report_type_id}, {"name", j.name}, {"createTime", j.create_time}};
}

json report_json(const Report& r, const httplib::Request& req) {
  json out = {{"id", r.id}, {"jobId", r.job_id}, {"startTime", r.start_time}, {"endTime", r.end_time}};
  if (!r.create_time.empty()) out["createTime"] = r.create_time;
  if (!r.download_path.empty())
    out["downloadUrl"] = r.download_path.front() == '/' ? "http://" + req.get_header_value("Host") + r.download_path
                                                        : r.download_path;
  return out;
}

void create_job(GoogleState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mu);
  const Account* a = require_bearer(state, req, res);
  if (!a) return;
  // Parsing without exceptions turns bad JSON into a discarded value, which the is_object check
  // below rejects with a 400.
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.value("reportTypeId", json()).is_string())
    return reply_google_error(res, 400, "Invalid JSON payload received.", "INVALID_ARGUMENT");
  std::string type = body["reportTypeId"];
  // One job per report type per account: a second create by the same account gets 409, while
  // another account may hold the same type.
  for (const auto& j : state.jobs)
    if (j.account == a->email && j.report_type_id == type)
      return reply_google_error(res, 409, "Requested entity already exists", "ALREADY_EXISTS");
  // The createTime is fixed for every job and a missing name becomes an empty string.
  Job j{state.new_id("job-"), type, body.value("name", ""), "2024-03-01T10:00:00.000Z", a->email};
  state.jobs.push_back(j);
  reply_json(res, job_json(j));
}

void list_jobs(GoogleState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mu);
  const Account* a = require_bearer(state, req, res);
  if (!a) return;
  json jobs = json::array();
  for (const auto& j : state.jobs)
    if (j.account == a->email) jobs.push_back(job_json(j));
  // No jobs is answered as an empty object, not as {"jobs": []}.
  reply_json(res, jobs.empty() ? json::object() : json{{"jobs", jobs}});
}

void list_reports(GoogleState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mu);
  const Account* a = require_bearer(state, req, res);
  if (!a) return;
  // The capture of the greedy "(.+)" in the route, so an id holding '/' still matches.
  std::string job_id = req.matches[1];
  bool known = false;
  // The job must belong to the token's account; a job of another account answers 404 just like an
  // unknown id.
  for (const auto& j : state.jobs) known = known || (j.id == job_id && j.account == a->email);
  if (!known) return reply_google_error(res, 404, "Requested entity was not found.", "NOT_FOUND");
  json reports = json::array();
  for (const auto& r : state.reports)
    if (r.job_id == job_id) reports.push_back(report_json(r, req));
  reply_json(res, reports.empty() ? json::object() : json{{"reports", reports}});
}

void download(GoogleState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mu);
  const Account* a = require_bearer(state, req, res);
  if (!a) return;
  for (const auto& r : state.reports)
    if (r.download_path == req.path) {
      res.set_content(r.csv, "application/octet-stream");
      return;
    }
  reply_google_error(res, 404, "Requested entity was not found.", "NOT_FOUND");
}
}  // namespace

void install_reporting_routes(FakeServer& server, GoogleState& state) {
  auto& http = server.http();
  http.Post("/v1/jobs", [&state](const httplib::Request& q, httplib::Response& r) { create_job(state, q, r); });
  http.Get("/v1/jobs", [&state](const httplib::Request& q, httplib::Response& r) { list_jobs(state, q, r); });
  // The regex must match the whole path, so "/v1/jobs/" with no id does not reach list_reports.
  http.Get(R"(/v1/jobs/(.+)/reports)",
           [&state](const httplib::Request& q, httplib::Response& r) { list_reports(state, q, r); });
  http.Get(R"(/v1/media/.*)", [&state](const httplib::Request& q, httplib::Response& r) { download(state, q, r); });
}

}  // namespace fakes::google
