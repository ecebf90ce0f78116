// Daily time series: a by-day report for the channel, then for "channel==MINE", then one report per
// calendar day of the range.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "commands/youtube_analytics/analytics_reports.hpp"
#include "core/log.hpp"
#include "core/side_by_side.hpp"
#include "core/utc_date.hpp"

namespace commands::analytics {

json TimeSeriesPoint::to_json() const {
  json o = json::object();
  o["date"] = date;
  o["views"] = views;
  o["revenue"] = revenue;
  o["subscribers_gained"] = subscribers_gained;
  o["subscribers_lost"] = subscribers_lost;
  o["net_subscribers"] = net_subscribers;
  return o;
}

namespace {

constexpr const char* kLogPrefix = "[YouTube TimeSeries]";
constexpr const char* kMetrics = "views,subscribersGained,subscribersLost";

std::atomic<int64_t> time_limit_ms{kTimeSeriesTimeLimit.count()};

// The one time limit of a whole call: every request waits at most what is left of it.
class Deadline {
 public:
  Deadline() : limit_(time_limit_ms.load()), end_(std::chrono::steady_clock::now() + limit_) {}
  bool passed() const { return left().count() <= 0; }
  std::chrono::milliseconds left() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
  }
  core::Error error() const {
    return core::Error{fmt::format("Time series took longer than {:g} s: Google answered too slowly, try again later",
                                   static_cast<double>(limit_.count()) / 1000.0)};
  }
  // A report request that waits no longer than the time left.
  core::Result<Answer> get(const ReportRange& range, const QueryPairs& pairs,
                           size_t max_body_bytes = core::kDefaultMaxBodyBytes) const {
    return get_with_token(reports_endpoint(), pairs, range.access_token,
                          std::max(left(), std::chrono::milliseconds{1}), max_body_bytes);
  }

 private:
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point end_;
};

// A range longer than the page ever asks is refused before any request; one whose dates cannot be
// read goes the usual way (steps 1 and 2 take the texts as they are).
core::Status check_range_length(const ReportRange& range) {
  auto start = core::parse_calendar_date(range.start_date);
  auto end = core::parse_calendar_date(range.end_date);
  if (!start.ok() || !end.ok()) return {};
  const int64_t days = (*end - *start).count() + 1;
  if (days <= kTimeSeriesMaxDays) return {};
  return core::err(fmt::format("Date range too long: {} to {} spans {} days; the daily series covers at most {} days",
                               range.start_date, range.end_date, days, kTimeSeriesMaxDays));
}

TimeSeriesPoint make_point(std::string date, int64_t views, int64_t gained, int64_t lost) {
  return {std::move(date), views, 0.0, gained, lost, gained - lost};
}

int64_t views_total(const std::vector<Row>& rows) {
  int64_t total = 0;
  for (const auto& row : rows)
    if (row.size() >= 2) total += integer_cell(row, 1);
  return total;
}

QueryPairs by_day_pairs(const ReportRange& range, const std::string& ids) {
  return {{"ids", ids},         {"startDate", range.start_date}, {"endDate", range.end_date},
          {"metrics", kMetrics}, {"dimensions", "day"},           {"sort", "day"}};
}

void log_success_end() {
  core::diag("{} {}", kLogPrefix, kLogRule);
  core::write_diagnostic_line("");
}

// What step 3 keeps of one day's answer: the day's point or the texts that report its failure, never
// the answer's body, which is read and dropped as soon as it arrives.
struct DayAnswer {
  enum class Kind { kNotAsked, kNetwork, kStatus, kUnreadable, kPoint };
  Kind kind = Kind::kNotAsked;
  bool late = false;         // failed in transport once the time limit had passed
  std::string cause;         // the transport failure, or the status text
  std::string excerpt;       // the start of a failing status's body, for its log line
  std::string failure;       // the call's error if no day is read
  TimeSeriesPoint point;     // kPoint
};

DayAnswer read_day(const std::string& date, const core::Result<Answer>& answer) {
  DayAnswer day;
  if (!answer.ok()) {
    day.kind = DayAnswer::Kind::kNetwork;
    day.cause = answer.error();
    day.failure = "Network error: " + answer.error();
  } else if (!answer->success()) {
    day.kind = DayAnswer::Kind::kStatus;
    day.cause = answer->status_text();
    day.excerpt = excerpt_bytes(answer->body, 300);
    day.failure = fmt::format("Time series API error ({}): {}", answer->status_text(), core::body_excerpt(answer->body));
  } else if (auto report = parse_analytics_response(answer->body); !report.ok()) {
    day.kind = DayAnswer::Kind::kUnreadable;
    day.failure = "Failed to parse time series: " + report.error();
  } else {
    const Row& row = first_row(*report);
    day.kind = DayAnswer::Kind::kPoint;
    day.point = make_point(date, integer_cell(row, 0), integer_cell(row, 1), integer_cell(row, 2));
  }
  return day;
}

// Asks the days a bounded number at a time (a year is a few dozen round trips, not 366), each day read
// into its slot as it arrives; no day is asked once the time limit has passed. A one-day report is a
// few hundred bytes, so a day's answer is bounded far below the client's default: the days in flight
// hold at most kTimeSeriesDayMaxBytes each, whatever the service sends.
std::vector<DayAnswer> ask_days(const ReportRange& range, const std::vector<std::string>& dates,
                                const Deadline& deadline) {
  std::vector<DayAnswer> out(dates.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < dates.size(); i = next++) {
      if (deadline.passed()) return;
      auto answer = deadline.get(
          range, {{"ids", "channel==MINE"}, {"startDate", dates[i]}, {"endDate", dates[i]}, {"metrics", kMetrics}},
          kTimeSeriesDayMaxBytes);
      out[i] = read_day(dates[i], answer);
      out[i].late = !answer.ok() && deadline.passed();
    }
  };
  core::side_by_side(std::max<size_t>(1, std::min(kTimeSeriesDaysInFlight, dates.size())), [&](size_t) { work(); });
  return out;
}

// Step 3: one report per calendar day for the token's own channel, read in day order.
core::Result<std::vector<TimeSeriesPoint>> fetch_day_by_day(const ReportRange& range, const Deadline& deadline) {
  core::diag("{} STEP 3: Day-by-day fetch with channel==MINE", kLogPrefix);
  core::diag("{} {}", kLogPrefix, kLogRule);
  core::write_diagnostic_line("");
  QV_TRY(start, core::parse_calendar_date(range.start_date).context("Invalid start date"));
  QV_TRY(end, core::parse_calendar_date(range.end_date).context("Invalid end date"));
  const int64_t day_count = (end - start).count() + 1;
  core::diag("[YouTube TimeSeries MINE-DAY-BY-DAY] Fetching {} days with channel==MINE...", day_count);

  std::vector<std::string> dates;
  for (auto day = start; day <= end; day += std::chrono::days{1}) dates.push_back(core::utc_date(day));
  std::vector<DayAnswer> answers = ask_days(range, dates, deadline);

  std::vector<TimeSeriesPoint> points;
  uint64_t successes = 0, failures = 0;
  int64_t total_views = 0;
  std::optional<core::Error> last_failure;
  for (size_t i = 0; i < dates.size(); ++i) {
    const std::string& date = dates[i];
    DayAnswer& day = answers[i];
    if (day.kind == DayAnswer::Kind::kNotAsked || day.late) return deadline.error();
    switch (day.kind) {
      case DayAnswer::Kind::kNetwork:
        core::diag("[YouTube TimeSeries MINE ERROR] Date: {} - Network error: {}", date, day.cause);
        break;
      case DayAnswer::Kind::kStatus:
        core::diag("[YouTube TimeSeries MINE ERROR] Date: {} - Status: {}, Response: {}", date, day.cause, day.excerpt);
        break;
      default:
        break;
    }
    if (day.kind == DayAnswer::Kind::kNetwork || day.kind == DayAnswer::Kind::kStatus) {
      ++failures;
      points.push_back(make_point(date, 0, 0, 0));
    }
    if (day.kind != DayAnswer::Kind::kPoint) {
      last_failure = core::Error{std::move(day.failure)};
      continue;
    }
    total_views += day.point.views;
    ++successes;
    points.push_back(std::move(day.point));
  }
  core::diag("[YouTube TimeSeries MINE-DAY-BY-DAY] Complete! {} successes, {} failures, {} total views", successes,
             failures, total_views);
  // Days were asked and none was read: a list of zero points would pass for a channel without views.
  if (successes == 0 && last_failure) return *last_failure;
  return points;
}

}  // namespace

std::vector<TimeSeriesPoint> map_time_series_rows(const std::vector<Row>& rows) {
  std::vector<TimeSeriesPoint> out;
  out.reserve(rows.size());
  for (const auto& row : rows)
    out.push_back(make_point(text_cell(row, 0).value_or(""), integer_cell(row, 1), integer_cell(row, 2),
                             integer_cell(row, 3)));
  return out;
}

ScopedTimeSeriesTimeLimit::ScopedTimeSeriesTimeLimit(std::chrono::milliseconds limit)
    : previous_(time_limit_ms.exchange(limit.count())) {}

ScopedTimeSeriesTimeLimit::~ScopedTimeSeriesTimeLimit() { time_limit_ms.store(previous_.count()); }

core::Result<std::vector<TimeSeriesPoint>> fetch_time_series(const ReportRange& range) {
  QV_TRY_VOID(check_range_length(range));
  const Deadline deadline;
  core::write_diagnostic_line("");
  core::diag("{} {}", kLogPrefix, kLogRule);
  core::diag("{} STEP 1: Trying with channel=={}", kLogPrefix, range.channel_id);
  core::diag("{} metrics: views,subscribersGained,subscribersLost, dimensions: day", kLogPrefix);

  auto first = deadline.get(range, by_day_pairs(range, channel_selector(range.channel_id)));
  if (!first.ok()) return deadline.passed() ? deadline.error() : core::err("Network error: " + first.error());
  core::diag("{} STEP 1 Response: {}", kLogPrefix, first->status_text());
  if (first->success()) {
    if (auto report = parse_analytics_response(first->body); report.ok()) {
      const int64_t views = views_total(report->rows);
      if (!report->rows.empty() && views > 0) {
        auto points = map_time_series_rows(report->rows);
        core::diag("{} STEP 1 SUCCESS! {} points, {} views", kLogPrefix, points.size(), views);
        log_success_end();
        return points;
      }
      core::diag("{} STEP 1 returned {} rows but {} views", kLogPrefix, report->rows.size(), views);
    }
  } else if (first->status == 403) {
    core::diag("{} STEP 1 got 403 - channel=={} doesn't support dimensions=day", kLogPrefix, range.channel_id);
  }

  core::diag("{} STEP 2: Trying channel==MINE fallback", kLogPrefix);
  if (deadline.passed()) return deadline.error();
  auto second = deadline.get(range, by_day_pairs(range, "channel==MINE"));
  if (!second.ok()) return deadline.passed() ? deadline.error() : core::err("Network error: " + second.error());
  core::diag("{} STEP 2 Response: {}", kLogPrefix, second->status_text());
  if (second->success()) {
    if (auto report = parse_analytics_response(second->body); report.ok() && !report->rows.empty()) {
      auto points = map_time_series_rows(report->rows);
      core::diag("{} STEP 2 SUCCESS! {} points, {} views (using MINE)",
                 kLogPrefix, points.size(), views_total(report->rows));
      log_success_end();
      return points;
    }
  }
  return fetch_day_by_day(range, deadline);
}

}  // namespace commands::analytics
