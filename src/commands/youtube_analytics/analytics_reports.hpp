#pragma once
// The channel analytics commands: totals, daily series, top videos, audience countries, traffic
// sources, age groups, realtime estimate, video detail and two diagnostic reports. Each sends its
// requests one after another (analytics_request.hpp) and answers its record in field order.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/youtube_analytics/analytics_request.hpp"

namespace commands::analytics {

// The arguments every channel report takes.
struct ReportRange {
  std::string access_token;
  std::string channel_id;
  std::string start_date;
  std::string end_date;
};

// `ids` (the channel selector), `startDate` and `endDate` of the range, then `more` in order.
inline QueryPairs report_pairs(const ReportRange& range, QueryPairs more) {
  QueryPairs pairs = {{"ids", channel_selector(range.channel_id)}, {"startDate", range.start_date}, {"endDate", range.end_date}};
  for (auto& p : more) pairs.push_back(std::move(p));
  return pairs;
}

// The list reports (top videos, countries, traffic sources, age groups) share their frame: the start
// lines, one report whose status and body start are logged, a failing status logged in full and
// answered as "{label} API error ({status}): {body}", an unreadable body as "Failed to parse {kind}: {}".
struct ListReport {
  const char* prefix;  // "[YouTube Traffic]"
  const char* label;   // "Traffic sources"
  const char* kind;    // "traffic sources"
};
void log_list_start(const ListReport& list, const ReportRange& range);
core::Result<std::pair<Answer, AnalyticsResponse>> fetch_list_report(const ListReport& list, const ReportRange& range,
                                                                     QueryPairs more);
// "Found {} {what}" and the closing rule.
void log_list_end(const ListReport& list, size_t count, const char* what);

// Google's picture of one size as the videos answers carry it.
struct ThumbnailInfo {
  std::string url;
  static core::Result<ThumbnailInfo> decode(const json& v);
};

// ---- channel totals ----
struct ChannelAnalytics {
  int64_t views = 0;
  double watch_time_minutes = 0.0;
  double average_view_duration = 0.0;
  double average_view_percentage = 0.0;
  int64_t subscribers_gained = 0;
  int64_t subscribers_lost = 0;
  double estimated_revenue = 0.0;
  int64_t engaged_views = 0;
  double avg_video_duration = 0.0;
  int64_t shorts_feed_impressions = 0;
  int64_t shorts_engaged_views = 0;
  json to_json() const;
};

namespace totals {
struct ContentDetails {
  std::optional<std::string> duration;
  static core::Result<ContentDetails> decode(const json& v);
};
struct VideoItem {
  std::string id;
  std::optional<ContentDetails> contentDetails;
  static core::Result<VideoItem> decode(const json& v);
};
struct VideoListResponse {
  std::vector<VideoItem> items;
  static core::Result<VideoListResponse> decode(const json& v);
};
struct TopVideoEntry {
  std::string video_id;
  int64_t views = 0;
};
std::vector<TopVideoEntry> map_top_video_rows(const std::vector<Row>& rows);
std::map<std::string, double> collect_video_durations(const VideoListResponse& videos);
}  // namespace totals

core::Result<ChannelAnalytics> fetch_channel_analytics(const ReportRange& range, bool include_revenue);

// ---- daily time series ----
struct TimeSeriesPoint {
  std::string date;
  int64_t views = 0;
  double revenue = 0.0;
  int64_t subscribers_gained = 0;
  int64_t subscribers_lost = 0;
  int64_t net_subscribers = 0;
  json to_json() const;
};
std::vector<TimeSeriesPoint> map_time_series_rows(const std::vector<Row>& rows);
// The series answers at most this many days (the page asks a year at most: 366 days with both ends)
// and gives up once its whole run has taken longer than its time limit.
inline constexpr int64_t kTimeSeriesMaxDays = 366;
inline constexpr std::chrono::milliseconds kTimeSeriesTimeLimit{60000};
// The day-by-day step asks this many days at once, answering them in day order all the same, and takes
// a day's answer up to this size (a one-day report is a few hundred bytes; the body of a larger answer
// is dropped at the bound, and the day reads as an unreadable answer).
inline constexpr size_t kTimeSeriesDaysInFlight = 16;
inline constexpr size_t kTimeSeriesDayMaxBytes = size_t{1} << 20;
core::Result<std::vector<TimeSeriesPoint>> fetch_time_series(const ReportRange& range);
// Puts another time limit in place of kTimeSeriesTimeLimit until the guard ends (tests).
class ScopedTimeSeriesTimeLimit {
 public:
  explicit ScopedTimeSeriesTimeLimit(std::chrono::milliseconds limit);
  ~ScopedTimeSeriesTimeLimit();
  ScopedTimeSeriesTimeLimit(const ScopedTimeSeriesTimeLimit&) = delete;
  ScopedTimeSeriesTimeLimit& operator=(const ScopedTimeSeriesTimeLimit&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

// ---- top videos ----
struct TopVideo {
  std::string video_id;
  std::string title;
  std::string thumbnail;
  int64_t views = 0;
  double watch_time_minutes = 0.0;
  double average_view_duration = 0.0;
  json to_json() const;
};
core::Result<std::vector<TopVideo>> fetch_top_videos(const ReportRange& range);

// ---- audience countries ----
struct CountryStat {
  std::string country_code;
  std::string country_name;
  int64_t views = 0;
  double watch_time_minutes = 0.0;
  double percentage = 0.0;
  json to_json() const;
};
std::string country_name_for_code(const std::string& code);
int64_t sum_row_views(const std::vector<Row>& rows);
core::Result<std::vector<CountryStat>> fetch_audience_countries(const ReportRange& range);

// ---- traffic sources ----
struct TrafficSourceStat {
  std::string source_type;
  std::string display_name;
  int64_t views = 0;
  double percentage = 0.0;
  json to_json() const;
};
std::string traffic_source_label(const std::string& key);
// One entry per row whose first cell is text, in row order; shares of the views of all rows with
// at least two cells.
std::vector<TrafficSourceStat> traffic_source_stats(const std::vector<Row>& rows);
core::Result<std::vector<TrafficSourceStat>> fetch_traffic_sources(const ReportRange& range);

// ---- age groups ----
struct AgeGroupStat {
  std::string age_group;
  std::string display_name;
  int64_t views = 0;
  double percentage = 0.0;
  json to_json() const;
};
std::string age_group_label(const std::string& code);
core::Result<std::vector<AgeGroupStat>> fetch_age_demographics(const ReportRange& range);

// ---- realtime estimate ----
struct HourlyViews {
  std::string hour;
  int64_t views = 0;
  json to_json() const;
};
struct RealtimeViews {
  std::vector<HourlyViews> hourly_views;
  std::vector<HourlyViews> hourly_engaged_views;
  json to_json() const;
};
core::Result<RealtimeViews> fetch_realtime(const std::string& access_token, const std::string& channel_id);

// ---- video detail ----
struct VideoDetailedStats {
  std::string video_id;
  std::string title;
  std::string thumbnail;
  int64_t views = 0;
  int64_t engaged_views = 0;
  double estimated_revenue = 0.0;
  double average_view_duration = 0.0;
  double video_duration = 0.0;
  double watch_time_minutes = 0.0;
  std::vector<TrafficSourceStat> traffic_sources;
  int64_t shorts_feed_impressions = 0;
  int64_t shorts_engaged_views = 0;
  bool is_data_settled = true;
  std::string published_at;
  json to_json() const;
};
core::Result<VideoDetailedStats> fetch_video_detailed_stats(const ReportRange& range, const std::string& video_id);

// ---- diagnostics ----
std::string summarize_report_response(std::string_view body);
std::string diagnose_age_demographics(const ReportRange& range);
std::string build_video_diagnostic_dump(const ReportRange& range, const std::string& video_id);


}  // namespace commands::analytics
