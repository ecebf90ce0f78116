// Realtime estimate: the daily views of the last three UTC days spread evenly over hourly buckets.
#include <chrono>

#include "commands/youtube_analytics/analytics_clock.hpp"
#include "commands/youtube_analytics/analytics_reports.hpp"
#include "core/json_answer.hpp"
#include "core/log.hpp"
#include "core/utc_date.hpp"

namespace commands::analytics {

json HourlyViews::to_json() const {
  json o = json::object();
  o["hour"] = hour;
  o["views"] = views;
  return o;
}

json RealtimeViews::to_json() const {
  json o = json::object();
  o["hourly_views"] = core::to_json_array(hourly_views);
  o["hourly_engaged_views"] = core::to_json_array(hourly_engaged_views);
  return o;
}

namespace {
// Three days are asked, but only the two latest days' buckets are kept (48 = 2 × 24).
constexpr int kDaysAsked = 3;
constexpr size_t kBucketsAnswered = 48;
}  // namespace

core::Result<RealtimeViews> fetch_realtime(const std::string& access_token, const std::string& channel_id) {
  using std::chrono::seconds;
  const auto now = utc_now();
  // 172800 seconds is two days. The logged range runs from two UTC days before now to today.
  core::diag("[YouTube Realtime] Fetching for channel: {} ({} to {})", channel_id, core::utc_date(now - seconds(172800)),
             core::utc_date(now));

  struct DayViews {
    std::string date;
    int64_t views = 0;
  };
  std::vector<DayViews> days;
  bool any_read = false;
  core::Error last_failure;
  // The loop runs k = 2, 1, 0, so days are asked oldest first, each as its own one-day report. A
  // day that fails keeps 0 views and does not stop the loop. `last_failure` keeps only the message
  // of the latest failing day.
  for (int k = kDaysAsked - 1; k >= 0; --k) {
    DayViews day{core::utc_date(now - seconds(86400LL * k)), 0};
    auto answer = get_with_token(reports_endpoint(),
                                 {{"ids", channel_selector(channel_id)},
                                  {"startDate", day.date},
                                  {"endDate", day.date},
                                  {"metrics", "views"}},
                                 access_token);
    if (!answer.ok()) {
      core::diag("[YouTube Realtime ERROR] Date: {} - Network error: {}", day.date, answer.error());
      last_failure = core::Error{"Network error: " + answer.error()};
    } else if (!answer->success()) {
      core::diag("[YouTube Realtime ERROR] Date: {} - Status: {}, Response: {}", day.date, answer->status_text(),
                 excerpt_bytes(answer->body, 300));
      last_failure = core::Error{fmt::format("Realtime API error ({}): {}", answer->status_text(), core::body_excerpt(answer->body))};
    } else if (auto report = parse_analytics_response(answer->body); !report.ok()) {
      core::diag("[YouTube Realtime ERROR] Failed to parse response for {}", day.date);
      last_failure = core::Error{"Failed to parse realtime: " + report.error()};
    } else {
      // A report without rows reads as 0 views.
      day.views = integer_cell(first_row(*report), 0);
      any_read = true;
    }
    days.push_back(std::move(day));
  }

  std::vector<HourlyViews> buckets;
  for (const auto& day : days)
    for (int h = 0; h < 24; ++h) buckets.push_back({fmt::format("{} {:02}:00", day.date, h), day.views / 24});
  // 72 buckets are built and the 24 of the oldest day are dropped, leaving the last 48.
  buckets.erase(buckets.begin(), buckets.end() - kBucketsAnswered);
  core::diag("[YouTube Realtime] Generated {} hourly buckets from {} days", buckets.size(), days.size());
  // No day could be read: 48 zero buckets would pass for a channel without views.
  if (!any_read) return last_failure;

  RealtimeViews out;
  // The engaged series is the same buckets as the views series.
  out.hourly_views = buckets;
  out.hourly_engaged_views = std::move(buckets);
  return out;
}

}  // namespace commands::analytics
