/*
 * Converts Reporting API JSON into the job, report and listing records through core::RecordReader,
 * reading lowerCamelCase keys. It writes records back out with snake_case keys, and absent
 * optionals become null.
 */
#include "commands/youtube_reporting/reporting_records.hpp"

#include "core/json_answer.hpp"

namespace commands::youtube_reporting {

core::Result<ReportingJob> ReportingJob::decode(const core::json& v) {
  // The reader is named after the record it fills; finish turns the collected field reads into the
  // Result.
  core::RecordReader r(v, "ReportingJob");
  ReportingJob j;
  r.field("id", j.id);
  r.field("reportTypeId", j.report_type_id);
  r.field("name", j.name);
  r.field("createTime", j.create_time);
  return r.finish(std::move(j));
}

core::json ReportingJob::to_json() const {
  // Only create_time may be null; id, report type and name are always written as strings.
  return {{"id", id}, {"report_type_id", report_type_id}, {"name", name}, {"create_time", core::value_or_null(create_time)}};
}

core::Result<Report> Report::decode(const core::json& v) {
  core::RecordReader r(v, "Report");
  Report x;
  r.field("id", x.id);
  r.field("jobId", x.job_id);
  r.field("startTime", x.start_time);
  r.field("endTime", x.end_time);
  r.field("createTime", x.create_time);
  // downloadUrl is optional; download_reach_report later rejects any value that is not a Reporting
  // API address.
  r.field("downloadUrl", x.download_url);
  return r.finish(std::move(x));
}

core::json Report::to_json() const {
  return {{"id", id},
          {"job_id", core::value_or_null(job_id)},
          {"start_time", core::value_or_null(start_time)},
          {"end_time", core::value_or_null(end_time)},
          {"create_time", core::value_or_null(create_time)},
          {"download_url", core::value_or_null(download_url)}};
}

// Decodes the jobs listing; an absent jobs key leaves the optional empty, which callers read as no
// jobs.
core::Result<ReportListResponse> ReportListResponse::decode(const core::json& v) {
  core::RecordReader r(v, "ReportListResponse");
  ReportListResponse x;
  r.field("jobs", x.jobs);
  return r.finish(std::move(x));
}

core::Result<ReportsListResponse> ReportsListResponse::decode(const core::json& v) {
  core::RecordReader r(v, "ReportsListResponse");
  ReportsListResponse x;
  r.field("reports", x.reports);
  return r.finish(std::move(x));
}

// Counts are written as JSON numbers and report_date as text.
core::json VideoReachRecord::to_json() const {
  return {{"channel_id", channel_id},
          {"video_id", video_id},
          {"shorts_feed_impressions", shorts_feed_impressions},
          {"engaged_views", engaged_views},
          {"report_date", report_date}};
}

}  // namespace commands::youtube_reporting
