/*
 * These helpers build the reports, videos and tokeninfo addresses from the configured Google
 * origins. They send bearer-token GETs and form POSTs through the process-wide HTTP client,
 * turning each exchange into an Answer whose `body` is valid UTF-8. Report bodies are decoded
 * strictly into AnalyticsResponse, and its rows are then read cell by cell with lenient readers
 * that fall back to 0, 0.0 or nothing. The list reports use three calls in order: log_list_start,
 * then fetch_list_report, then log_list_end.
 */
#include "commands/youtube_analytics/analytics_request.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "commands/youtube_analytics/analytics_reports.hpp"
#include "core/config.hpp"
#include "core/http_client.hpp"
#include "core/http_reason.hpp"
#include "core/log.hpp"
#include "core/strict_json.hpp"
#include "core/unicode_text.hpp"

namespace commands::analytics {

namespace {
// The configured Google API origins are listed Data API first, then Analytics, then Reporting; an
// override names one origin for all of them.
const std::string& data_api_origin() { return core::service_config().google_apis.front(); }
// The second configured origin is used when there are at least two; with a single origin, that one
// serves every API.
const std::string& analytics_api_origin() {
  const auto& apis = core::service_config().google_apis;
  return apis.size() > 1 ? apis[1] : apis.front();
}

// Only a failed head is an error. A body that did not arrive whole still yields an Answer with its
// status and an empty body. Invalid UTF-8 is replaced in `body`, and the original bytes are kept
// in `raw`.
core::Result<Answer> exchange(const core::HttpRequest& request) {
  core::HttpExchange x = core::http_client().exchange(request);
  if (!x.head.ok()) return core::err(x.head.error());
  Answer a;
  a.status = x.head->status;
  if (x.body.ok()) {
    if (core::is_valid_utf8(x.head->body)) {
      a.body = std::move(x.head->body);
    } else {
      a.body = core::to_valid_utf8(x.head->body);
      a.raw = std::move(x.head->body);
    }
  }
  return a;
}
}  // namespace

std::string reports_endpoint() { return analytics_api_origin() + "/v2/reports"; }
std::string videos_endpoint() { return data_api_origin() + "/youtube/v3/videos"; }
std::string token_info_endpoint() { return data_api_origin() + "/oauth2/v3/tokeninfo"; }

std::string status_text(long status) { return core::http_status_text(status); }

core::Result<Answer> get_with_token(const std::string& endpoint, const QueryPairs& pairs,
                                    const std::string& access_token,
                                    std::optional<std::chrono::milliseconds> timeout, size_t max_body_bytes) {
  core::HttpRequest request;
  request.method = "GET";
  // The pairs are form-encoded in the order given.
  request.url = endpoint + "?" + form_encode_pairs(pairs);
  request.max_body_bytes = max_body_bytes;
  request.headers.emplace_back("Authorization", "Bearer " + access_token);
  // The shorter of the client's total timeout and the given one is used: client 30 s and given 60
  // s gives 30 s. A client without a positive total timeout takes the given one as is.
  if (timeout) {
    const auto own = core::http_client().options().total_timeout;
    request.timeout = own.count() > 0 ? std::min(own, *timeout) : *timeout;
  }
  return exchange(request);
}

core::Result<Answer> post_form(const std::string& endpoint, const QueryPairs& pairs) {
  core::HttpRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = form_encode_pairs(pairs);
  request.follow_redirects = false;  // the body holds a token: it goes to this endpoint or nowhere
  return exchange(request);
}

// {"kind":"youtubeAnalytics#resultTable"} without rows is a report with no rows, while {"ok":true}
// is rejected here. Values that are not objects skip this check and go straight to the record
// reader.
core::Result<AnalyticsResponse> AnalyticsResponse::decode(const json& v) {
  // Google's report always names its columns (or its kind), rows or not: an object with none of these
  // is some other answer, never a report without data.
  if (v.is_object() && !v.contains("rows") && !v.contains("columnHeaders") &&
      v.value("kind", json()) != json("youtubeAnalytics#resultTable"))
    return core::err("not a report: no `rows`, `columnHeaders` or report `kind`");
  core::RecordReader r(v, "AnalyticsResponse");
  std::optional<std::vector<Row>> rows;
  r.field("rows", rows);
  AnalyticsResponse out;
  // Null or absent `rows` leaves the list empty.
  if (rows) out.rows = std::move(*rows);
  return r.finish(std::move(out));
}

core::Result<AnalyticsResponse> parse_analytics_response(std::string_view body) {
  return core::decode_json_strict<AnalyticsResponse>(body);
}

const Row& first_row(const AnalyticsResponse& report) {
  // A static empty row lets the function return a reference even when the report has no rows.
  static const Row empty;
  return report.rows.empty() ? empty : report.rows.front();
}

// An unsigned value above the int64 maximum, such as 2^63, reads 0. Floats read 0 too, even whole
// ones like 12.0.
int64_t integer_value(const json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    return u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(u) : 0;
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return 0;
}

int64_t integer_cell(const Row& row, size_t pos) { return pos < row.size() ? integer_value(row[pos]) : 0; }

// Integers and floats are both accepted and converted to double.
double number_cell(const Row& row, size_t pos) {
  if (pos >= row.size() || !row[pos].is_number()) return 0.0;
  return row[pos].get<double>();
}

std::optional<std::string> text_cell(const Row& row, size_t pos) {
  if (pos >= row.size() || !row[pos].is_string()) return std::nullopt;
  return row[pos].get<std::string>();
}

std::string excerpt_bytes(std::string_view body, size_t max_bytes) {
  return std::string(core::utf8_prefix_bytes(body, max_bytes));
}

std::string excerpt_chars(std::string_view body, size_t max_chars) {
  return std::string(core::utf8_prefix_chars(body, max_chars));
}

// For "PT1H2M5S" the prefix is stripped to "1H2M5S", and then H adds 3600, M adds 120 and S adds
// 5, giving 3725. Digits left at the end without a designator are never added.
double iso8601_duration_seconds(std::string_view text) {
  while (text.substr(0, 2) == "PT") text.remove_prefix(2);
  std::string digits;
  double total = 0.0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits += c;
      continue;
    }
    double number = digits.empty() ? 0.0 : std::strtod(digits.c_str(), nullptr);
    digits.clear();
    if (c == 'S') total += number;
    else if (c == 'M') total += 60.0 * number;
    else if (c == 'H') total += 3600.0 * number;
  }
  return total;
}

core::Result<ThumbnailInfo> ThumbnailInfo::decode(const json& v) {
  core::RecordReader r(v, "ThumbnailInfo");
  ThumbnailInfo t;
  r.field("url", t.url);
  return r.finish(std::move(t));
}

// A blank line, the rule, the channel and the date range, all under the report's prefix.
void log_list_start(const ListReport& list, const ReportRange& range) {
  core::write_diagnostic_line("");
  core::diag("{} {}", list.prefix, kLogRule);
  core::diag("{} Fetching for channel: {}", list.prefix, range.channel_id);
  core::diag("{} Date range: {} to {}", list.prefix, range.start_date, range.end_date);
}

// The Answer is returned alongside the decoded report, so callers can still log or quote the raw
// body. The age-groups command does this when the rows are empty. Statuses outside 200–299 are
// logged and become errors before any parse is tried.
core::Result<std::pair<Answer, AnalyticsResponse>> fetch_list_report(const ListReport& list, const ReportRange& range,
                                                                     QueryPairs more) {
  QV_TRY(answer, get_with_token(reports_endpoint(), report_pairs(range, std::move(more)), range.access_token)
      .context("Network error"));
  core::diag("{} Response status: {}", list.prefix, answer.status_text());
  core::diag("{} Response (first 500 chars): {}", list.prefix, excerpt_bytes(answer.body, 500));
  if (!answer.success()) {
    core::diag("{} ERROR: {}", list.prefix, excerpt_bytes(answer.body, 500));
    return core::err(fmt::format("{} API error ({}): {}", list.label, answer.status_text(), core::body_excerpt(answer.body)));
  }
  QV_TRY(report, parse_analytics_response(answer.body).context(fmt::format("Failed to parse {}", list.kind)));
  return std::pair<Answer, AnalyticsResponse>{std::move(answer), std::move(report)};
}

// Closes the frame opened by log_list_start: the count, the rule, then a blank line.
void log_list_end(const ListReport& list, size_t count, const char* what) {
  core::diag("{} Found {} {}", list.prefix, count, what);
  core::diag("{} {}", list.prefix, kLogRule);
  core::write_diagnostic_line("");
}

}  // namespace commands::analytics
