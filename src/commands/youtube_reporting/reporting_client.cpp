/*
 * Talks to the YouTube Reporting API with one caller's bearer token. Each call builds a request
 * through send, checks for a 2xx status, then either decodes the body strictly into records or
 * parses a downloaded report as reach CSV. Time-outs live in one mutex-guarded value that
 * ReportingHttp::create copies, so a client keeps the values it was built with even if
 * set_reporting_timeouts runs later. Job creation falls back to listing jobs when the API answers
 * 409. A download is refused before anything is sent unless its address passes
 * is_reporting_api_address.
 */
#include "core/json.hpp"
#include "commands/youtube_reporting/reporting_client.hpp"

#include <fmt/format.h>

#include <mutex>

#include "commands/youtube_oauth/google_endpoints.hpp"
#include "commands/youtube_reporting/reach_csv.hpp"
#include "core/http_reason.hpp"
#include "core/log.hpp"
#include "core/strict_json.hpp"
#include "core/unicode_text.hpp"
#include "core/url.hpp"
#include "core/url_origin.hpp"

namespace commands::youtube_reporting {

namespace {
// Guards current_timeouts, which set_reporting_timeouts writes and ReportingHttp::create reads,
// possibly from different threads.
std::mutex timeouts_mu;
ReportingTimeouts current_timeouts;

std::string api_origin() { return youtube_oauth::google_api_origin(youtube_oauth::GoogleApi::Reporting); }

// Inclusive range: any status from 200 to 299 counts as success, anything else as failure.
bool success(long status) { return status >= 200 && status <= 299; }

// Every request carries the bearer token; the JSON content type is added only when a body is
// given, so GET requests send no Content-Type.
core::Result<core::HttpResponse> send(const ReportingHttp& http, const std::string& method, const std::string& url,
                                      const std::string& access_token, std::chrono::milliseconds timeout,
                                      std::string body = {}) {
  core::HttpRequest req;
  req.method = method;
  req.url = url;
  req.headers = {{"Authorization", "Bearer " + access_token}};
  if (!body.empty()) req.headers.emplace_back("Content-Type", "application/json");
  req.body = std::move(body);
  req.timeout = timeout;
  return http.client().send(req);
}

// Only an address of the Reporting API itself may receive the bearer token.
bool is_reporting_api_address(const std::string& url) {
  // Both origins must parse and be equal; a parse failure on either side rejects the URL.
  auto target = core::url_origin(url);
  auto own = core::url_origin(api_origin());
  if (!target.ok() || !own.ok() || !(*target == *own)) return false;
  // As a further rule, any '@' in the authority, between "://" and the first '/', '?' or '#',
  // rejects the URL; a URL without "://" is rejected outright.
  size_t authority = url.find("://");
  if (authority == std::string::npos) return false;
  authority += 3;
  size_t end = url.find_first_of("/?#", authority);
  return url.substr(authority, end == std::string::npos ? std::string::npos : end - authority).find('@') ==
         std::string::npos;
}

// Engaged views as a percentage of impressions, with two decimals. With zero or negative
// impressions it prints 0.00 instead of dividing; for example, 50 engaged of 200 impressions gives
// 25.00.
std::string stw(int64_t impressions, int64_t engaged) {
  double ratio = impressions >= 1 ? static_cast<double>(engaged) / static_cast<double>(impressions) * 100.0 : 0.0;
  return fmt::format("{:.2f}", ratio);
}

// Log text for a column index: index 3 prints as Some(3), a missing column as None.
std::string some_or_none(const std::optional<size_t>& v) { return v ? fmt::format("Some({})", *v) : "None"; }
}  // namespace

void set_reporting_timeouts(ReportingTimeouts timeouts) {
  std::lock_guard lock(timeouts_mu);
  current_timeouts = timeouts;
}

// The lock is taken only after the client is built, and only around the copy of the time-outs.
core::Result<ReportingHttp> ReportingHttp::create() {
  QV_TRY(client, core::HttpClient::create(core::HttpClientOptions::library_defaults())
      .context("Failed to create HTTP client"));
  ReportingHttp http;
  http.client_ = std::move(client);
  std::lock_guard lock(timeouts_mu);
  http.timeouts_ = current_timeouts;
  return http;
}

core::Result<std::vector<ReportingJob>> list_reporting_jobs(const ReportingHttp& http, const std::string& access_token) {
  core::diag("[YouTube Reporting] Listing jobs...");
  QV_TRY(sent, send(http, "GET", api_origin() + "/v1/jobs", access_token, http.timeouts().api)
      .context("Network error listing jobs"));
  if (!success(sent.status))
    return core::err(fmt::format("Failed to list jobs ({}): {}", core::http_status_text(sent.status), sent.body));
  QV_TRY(list, core::decode_json_strict<ReportListResponse>(sent.body).context("Failed to parse jobs response"));
  // An answer without a jobs key counts as no jobs rather than an error.
  auto jobs = list.jobs.value_or(std::vector<ReportingJob>{});
  core::diag("[YouTube Reporting] Found {} jobs", jobs.size());
  return jobs;
}

core::Result<ReportingJob> create_reach_report_job(const ReportingHttp& http, const std::string& access_token,
                                                   const std::string& channel_name) {
  core::diag("");
  core::diag("[YouTube Reporting] Creating job subscription for channel: {}", channel_name);
  core::diag("[YouTube Reporting] Report type: {}", kReachReportType);
  // The body names the reach report type, which the 409 fallback below also matches on; the job
  // name is built from the channel name.
  core::json body = {{"reportTypeId", kReachReportType},
                                 {"name", "Quorvantis Reach Report - " + channel_name}};
  QV_TRY(sent, send(http, "POST", api_origin() + "/v1/jobs", access_token, http.timeouts().api, body.dump())
      .context("Network error creating reporting job"));
  const auto& res = sent;
  core::diag("[YouTube Reporting] Create job response: {} - {} bytes", core::http_status_text(res.status),
             res.body.size());
  if (success(res.status)) {
    QV_TRY(job, core::decode_json_strict<ReportingJob>(res.body).context("Failed to parse job response"));
    core::diag("[YouTube Reporting] SUCCESS! Job ID: {}", job.id);
    return job;
  }
  // Every failure on the fallback path reports the create call's status and body excerpt, not
  // those of the listing.
  auto creation_failed = [&] {
    return core::err(
        fmt::format("Failed to create reporting job ({}): {}", core::http_status_text(res.status), core::body_excerpt(res.body)));
  };
  // Only 409 (job already exists) leads to the lookup; any other non-2xx status fails at once.
  if (res.status != 409) return creation_failed();
  core::diag("[YouTube Reporting] Job already exists, fetching existing job...");
  QV_TRY(listed, send(http, "GET", api_origin() + "/v1/jobs", access_token, http.timeouts().api)
      .context("Network error listing jobs"));
  if (!success(listed.status)) return creation_failed();
  auto list = core::decode_json_strict<ReportListResponse>(listed.body);
  if (!list.ok() || !list->jobs) return creation_failed();
  // The first listed job of the reach report type is returned and jobs of other types are skipped;
  // if none matches, the call ends in the create error.
  for (const auto& job : *list->jobs) {
    if (job.report_type_id != kReachReportType) continue;
    core::diag("[YouTube Reporting] Found existing job: {}", job.id);
    return job;
  }
  return creation_failed();
}

core::Result<std::vector<Report>> list_job_reports(const ReportingHttp& http, const std::string& access_token,
                                                   const std::string& job_id) {
  core::diag("[YouTube Reporting] Listing reports for job: {}", job_id);
  // The job id is one path segment whatever it holds.
  QV_TRY(sent, send(http, "GET", api_origin() + "/v1/jobs/" + core::percent_encode(job_id) + "/reports", access_token,
                   http.timeouts().api).context("Network error listing reports"));
  if (!success(sent.status))
    return core::err(fmt::format("Failed to list reports ({}): {}", core::http_status_text(sent.status), sent.body));
  QV_TRY(list, core::decode_json_strict<ReportsListResponse>(sent.body).context("Failed to parse reports response"));
  // A missing reports key gives an empty list.
  auto reports = list.reports.value_or(std::vector<Report>{});
  core::diag("[YouTube Reporting] Found {} reports", reports.size());
  return reports;
}

core::Result<std::vector<VideoReachRecord>> download_reach_report(const ReportingHttp& http,
                                                                  const std::string& access_token,
                                                                  const std::string& download_url,
                                                                  const std::string& channel_id) {
  // Only a 100-byte prefix of the URL is logged.
  core::diag("[YouTube Reporting] Downloading report from: {}", core::utf8_prefix_bytes(download_url, 100));
  // The address check runs before send, so a URL outside the Reporting API never receives the
  // access token.
  if (!is_reporting_api_address(download_url))
    return core::err("Failed to download report: not a Google API address");
  // Uses the download time-out (300 s by default) instead of the shorter API one.
  QV_TRY(sent, send(http, "GET", download_url, access_token, http.timeouts().download)
      .context("Network error downloading report"));
  if (!success(sent.status))
    return core::err(
        fmt::format("Failed to download report ({}): {}", core::http_status_text(sent.status), sent.body));
  const std::string& text = sent.body;
  core::diag("[YouTube Reporting] Downloaded {} bytes, parsing CSV...", text.size());
  ReachCsv csv = parse_reach_csv(text, channel_id);
  // Empty report text is not an error: it yields no records and skips the column checks.
  if (csv.empty_text) return std::vector<VideoReachRecord>{};
  core::diag("[YouTube Reporting] CSV columns found:");
  core::diag("  video_id: {}", some_or_none(csv.columns.video_id));
  core::diag("  shorts_feed_impressions: {}", some_or_none(csv.columns.impressions));
  core::diag("  engaged_views: {}", some_or_none(csv.columns.engaged_views));
  core::diag("  date: {}", some_or_none(csv.columns.date));
  // The impressions column is the only one required here; the error lists the header names that
  // were found.
  if (!csv.columns.impressions) {
    std::string available = quoted_list(csv.header_pieces);
    core::diag("[YouTube Reporting] Available headers: {}", available);
    return core::err("shorts_feed_impressions column not found. Available: " + available);
  }
  auto records = std::move(csv.records);
  core::diag("[YouTube Reporting] Parsed {} video records", records.size());
  // Logs at most the first five records as a sample.
  for (size_t i = 0; i < records.size() && i < 5; ++i)
    core::diag("  {}: video={}, impressions={}, engaged={}, STW={}%", i + 1, records[i].video_id,
               records[i].shorts_feed_impressions, records[i].engaged_views,
               stw(records[i].shorts_feed_impressions, records[i].engaged_views));
  return records;
}

}  // namespace commands::youtube_reporting
