#pragma once
// The YouTube Reporting API client for one channel's access token: the reach job (created or found
// again), the jobs and reports listings, and a report's download parsed into reach rows. Each call
// site builds its own client (not the process-wide one); the bearer token only ever goes to the
// Reporting API's own origin, and every request has a time-out.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "commands/youtube_reporting/reporting_records.hpp"
#include "core/http_client.hpp"
#include "core/result.hpp"

namespace commands::youtube_reporting {

struct ReportingTimeouts {
  std::chrono::milliseconds api{30000};
  std::chrono::milliseconds download{300000};
};
// Tests shorten them; the commands use whatever is set when they build their client.
void set_reporting_timeouts(ReportingTimeouts timeouts);

class ReportingHttp {
 public:
  // A client with libcurl's defaults and the current time-outs.
  static core::Result<ReportingHttp> create();
  const core::HttpClient& client() const { return *client_; }
  const ReportingTimeouts& timeouts() const { return timeouts_; }

 private:
  std::shared_ptr<core::HttpClient> client_;
  ReportingTimeouts timeouts_;
};

core::Result<ReportingJob> create_reach_report_job(const ReportingHttp& http, const std::string& access_token,
                                                   const std::string& channel_name);
core::Result<std::vector<ReportingJob>> list_reporting_jobs(const ReportingHttp& http, const std::string& access_token);
core::Result<std::vector<Report>> list_job_reports(const ReportingHttp& http, const std::string& access_token,
                                                   const std::string& job_id);
core::Result<std::vector<VideoReachRecord>> download_reach_report(const ReportingHttp& http,
                                                                  const std::string& access_token,
                                                                  const std::string& download_url,
                                                                  const std::string& channel_id);

}  // namespace commands::youtube_reporting
