// Age demographics diagnostic: four test queries that differ in one respect each, and whether the
// token carries an Analytics scope, as a short plain-text report.
#include <chrono>

#include "commands/youtube_analytics/analytics_clock.hpp"
#include "commands/youtube_analytics/analytics_reports.hpp"
#include "core/utc_date.hpp"

namespace commands::analytics {

// Parses without exceptions. A `rows` array gives its count, so an empty one reads "0 rows". An
// `error` object with a string `message` gives "Error: " and at most 50 bytes of that message, cut
// on a character boundary. Everything else, including an error without a message, reads "Parse
// error".
std::string summarize_report_response(std::string_view body) {
  json v = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded() || !v.is_object()) return "Parse error";
  if (auto rows = v.find("rows"); rows != v.end() && rows->is_array()) return fmt::format("{} rows", rows->size());
  if (auto error = v.find("error"); error != v.end() && error->is_object()) {
    if (auto message = error->find("message"); message != error->end() && message->is_string())
      return "Error: " + excerpt_bytes(message->get<std::string>(), 50);
  }
  return "Parse error";
}

// Each test changes one thing from its neighbour. Tests 1 and 2 differ only in the channel
// selector, 2 and 3 only in the date range, and 2 and 4 only in the metric and dimension.
std::string diagnose_age_demographics(const ReportRange& range) {
  const std::string explicit_ids = channel_selector(range.channel_id);
  // Floored to whole days, this is midnight UTC of today. It is read through utc_now(), so a test
  // clock fixes the 365-day window of test 3.
  const auto today = std::chrono::floor<std::chrono::days>(utc_now());
  struct Test {
    int number;
    const char* label;
    std::string ids, start, end;
    const char* metrics;
    const char* dimensions;
  };
  const Test tests[] = {
      {1, "Test 1 (MINE)", "channel==MINE", range.start_date, range.end_date, "viewerPercentage", "ageGroup,gender"},
      {2, "Test 2 (explicit ID)", explicit_ids, range.start_date, range.end_date, "viewerPercentage", "ageGroup,gender"},
      {3, "Test 3 (365 days)", explicit_ids, core::utc_date(today - std::chrono::days{365}), core::utc_date(today),
       "viewerPercentage", "ageGroup,gender"},
      {4, "Test 4 (country)", explicit_ids, range.start_date, range.end_date, "views", "country"},
  };

  std::vector<std::string> lines = {"=== Age Demographics Diagnostic ===", "Channel: " + range.channel_id,
                                    fmt::format("Date range: {} to {}", range.start_date, range.end_date), ""};
  for (const auto& t : tests) {
    auto answer = get_with_token(reports_endpoint(),
                                 {{"ids", t.ids},
                                  {"startDate", t.start},
                                  {"endDate", t.end},
                                  {"metrics", t.metrics},
                                  {"dimensions", t.dimensions}},
                                 range.access_token);
    // A transport failure writes "Test N: Error - ..." and the loop goes on. A failing HTTP status
    // still takes the labelled line with its status and summary.
    if (!answer.ok()) {
      lines.push_back(fmt::format("Test {}: Error - {}", t.number, answer.error()));
      continue;
    }
    lines.push_back(fmt::format("{}: {} - {}", t.label, answer->status, summarize_report_response(answer->body)));
  }
  lines.push_back("");

  // The token goes in a form body, never in an address (addresses end up in proxy and server logs).
  auto info = post_form(token_info_endpoint(), {{"access_token", range.access_token}});
  if (!info.ok()) {
    lines.push_back("Could not check scopes");
  } else {
    // An unreadable body, or one without a string `scope`, adds no line at all. Only a transport
    // failure writes "Could not check scopes".
    json v = json::parse(info->body, nullptr, /*allow_exceptions=*/false);
    if (!v.is_discarded() && v.is_object()) {
      if (auto scope = v.find("scope"); scope != v.end() && scope->is_string()) {
        // A plain substring test on the whole scope string.
        bool has = scope->get<std::string>().find("yt-analytics") != std::string::npos;
        lines.push_back(fmt::format("Has yt-analytics scope: {}", has));
      }
    }
  }
  lines.push_back("");
  lines.push_back("If Test 1 (MINE) works but Test 2 fails,");
  lines.push_back("try disconnecting and reconnecting the channel.");

  // Lines are joined by single newlines with no trailing one, and each empty entry becomes a blank
  // line.
  std::string report;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) report += '\n';
    report += lines[i];
  }
  return report;
}

}  // namespace commands::analytics
