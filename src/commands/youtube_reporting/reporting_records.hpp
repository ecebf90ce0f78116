/*
 * Declares the decoded Reporting API records, the wrappers for the job and report listings, and
 * the per-video reach row.
 */
#pragma once
// Records of the YouTube Reporting API (read in its lowerCamelCase keys, answered in snake_case)
// and the reach rows kept from a report.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>


#include "core/json.hpp"
#include "core/json_decode.hpp"
#include "core/result.hpp"

namespace commands::youtube_reporting {

// The report type used both when creating a job and when picking the existing job after a 409.
inline constexpr const char* kReachReportType = "channel_reach_combined_a1";

struct ReportingJob {
  std::string id, report_type_id, name;
  std::optional<std::string> create_time;
  static core::Result<ReportingJob> decode(const core::json& v);
  core::json to_json() const;
};

struct Report {
  std::string id;
  std::optional<std::string> job_id, start_time, end_time, create_time, download_url;
  static core::Result<Report> decode(const core::json& v);
  core::json to_json() const;
};

// Holds the jobs listing despite its name; jobs is optional because the key may be absent.
struct ReportListResponse {
  std::optional<std::vector<ReportingJob>> jobs;
  static core::Result<ReportListResponse> decode(const core::json& v);
};

struct ReportsListResponse {
  std::optional<std::vector<Report>> reports;
  static core::Result<ReportsListResponse> decode(const core::json& v);
};

// Both counts default to 0.
struct VideoReachRecord {
  std::string channel_id, video_id;
  int64_t shorts_feed_impressions = 0, engaged_views = 0;
  std::string report_date;
  core::json to_json() const;
};

}  // namespace commands::youtube_reporting
