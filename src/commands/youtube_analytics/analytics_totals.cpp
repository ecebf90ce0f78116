// Channel totals: the main report (with revenue when the channel may see it), engaged views, the
// Shorts feed figures and the views-weighted length of the channel's most viewed short videos.
#include <re2/re2.h>

#include "commands/youtube_analytics/analytics_reports.hpp"
#include "core/log.hpp"
#include "core/strict_json.hpp"

namespace commands::analytics {

// Gathers a channel's totals. fetch_channel_analytics first checks that both dates look like
// YYYY-MM-DD, then asks the main report, including estimatedRevenue when include_revenue is set
// and retrying once without it on a 403. It fills ChannelAnalytics from the report's first row and
// then calls read_engaged_views, read_shorts_feed and read_average_length in that order. Each of
// these three writes only its own fields and, on failure, just logs or leaves them at their
// defaults. The totals decode types and helpers turn a videos answer into a map from video id to
// length in seconds.
json ChannelAnalytics::to_json() const {
  json o = json::object();
  o["views"] = views;
  o["watch_time_minutes"] = watch_time_minutes;
  o["average_view_duration"] = average_view_duration;
  o["average_view_percentage"] = average_view_percentage;
  o["subscribers_gained"] = subscribers_gained;
  o["subscribers_lost"] = subscribers_lost;
  o["estimated_revenue"] = estimated_revenue;
  o["engaged_views"] = engaged_views;
  o["avg_video_duration"] = avg_video_duration;
  o["shorts_feed_impressions"] = shorts_feed_impressions;
  o["shorts_engaged_views"] = shorts_engaged_views;
  return o;
}

namespace totals {

core::Result<ContentDetails> ContentDetails::decode(const json& v) {
  core::RecordReader r(v, "ContentDetails");
  ContentDetails c;
  r.field("duration", c.duration);
  return r.finish(std::move(c));
}

core::Result<VideoItem> VideoItem::decode(const json& v) {
  core::RecordReader r(v, "VideoItem");
  VideoItem i;
  r.field("id", i.id);
  r.field("contentDetails", i.contentDetails);
  return r.finish(std::move(i));
}

core::Result<VideoListResponse> VideoListResponse::decode(const json& v) {
  core::RecordReader r(v, "VideoListResponse");
  // Items are read as an optional, so an answer without "items" leaves out.items at its default
  // instead of failing.
  std::optional<std::vector<VideoItem>> items;
  r.field("items", items);
  VideoListResponse out;
  if (items) out.items = std::move(*items);
  return r.finish(std::move(out));
}

// Rows without a text id in the first cell are skipped; views come from the second cell.
std::vector<TopVideoEntry> map_top_video_rows(const std::vector<Row>& rows) {
  std::vector<TopVideoEntry> out;
  for (const auto& row : rows)
    if (auto id = text_cell(row, 0)) out.push_back({*id, integer_cell(row, 1)});
  return out;
}

// Items lacking contentDetails or a duration get no entry, so callers must treat an id that is not
// found as having an unknown length.
std::map<std::string, double> collect_video_durations(const VideoListResponse& videos) {
  std::map<std::string, double> out;
  for (const auto& item : videos.items)
    if (item.contentDetails && item.contentDetails->duration)
      out[item.id] = iso8601_duration_seconds(*item.contentDetails->duration);
  return out;
}

}  // namespace totals

namespace {

constexpr const char* kLogPrefix = "[YouTube Analytics]";
constexpr size_t kMaxIdsPerVideosRequest = 50;
constexpr double kShortVideoLimitSeconds = 180.0;

// Checks the shape only, not the calendar: 9999-99-99 passes.
bool is_date_shape(const std::string& text) {
  static const RE2 shape(R"(^\d{4}-\d{2}-\d{2}$)");
  return RE2::FullMatch(text, shape);
}

// On any failure engaged_views keeps its value. The value is read from the second cell because
// views is requested first.
void read_engaged_views(const ReportRange& range, ChannelAnalytics& out) {
  auto answer = get_with_token(reports_endpoint(), report_pairs(range, {{"metrics", "views,engagedViews"}}),
                               range.access_token);
  if (!answer.ok()) {
    core::diag("[YouTube Analytics ERROR] engagedViews network error: {}", answer.error());
    return;
  }
  if (!answer->success()) {
    core::diag("[YouTube Analytics ERROR] engagedViews API failed - Status: {}, Response: {}", answer->status_text(),
               excerpt_bytes(answer->body, 500));
    return;
  }
  auto report = parse_analytics_response(answer->body);
  if (!report.ok()) {
    core::diag("[YouTube Analytics ERROR] Failed to parse engagedViews response");
    return;
  }
  out.engaged_views = integer_cell(first_row(*report), 1);
}

// Asks engagedViews and impressions filtered to the Shorts traffic source. On failure both fields
// keep their values, and the summary block is still logged.
void read_shorts_feed(const ReportRange& range, ChannelAnalytics& out) {
  core::diag("{} Fetching SHORTS feed metrics (impressions-based)...", kLogPrefix);
  auto answer = get_with_token(
      reports_endpoint(),
      report_pairs(range, {{"metrics", "engagedViews,impressions"}, {"filters", "insightTrafficSourceType==SHORTS"}}),
      range.access_token);
  if (!answer.ok()) {
    core::diag("{} Network error fetching SHORTS metrics: {}", kLogPrefix, answer.error());
  } else {
    core::diag("{} SHORTS impressions API response: {}", kLogPrefix, answer->status_text());
    if (!answer->success()) {
      core::diag("{} SHORTS impressions metric not available: {}", kLogPrefix, excerpt_chars(answer->body, 200));
    } else if (auto report = parse_analytics_response(answer->body); !report.ok()) {
      core::diag("{} Failed to parse SHORTS impressions response", kLogPrefix);
    } else {
      const Row& row = first_row(*report);
      out.shorts_engaged_views = integer_cell(row, 0);
      out.shorts_feed_impressions = integer_cell(row, 1);
      core::diag("{} SHORTS engagedViews={}, impressions={}",
                 kLogPrefix, out.shorts_engaged_views, out.shorts_feed_impressions);
    }
  }
  core::diag("{} {}", kLogPrefix, kLogRule);
  core::diag("{} SHORTS FEED METRICS (impressions-based):", kLogPrefix);
  core::diag("{}   SHORTS Engaged Views: {}", kLogPrefix, out.shorts_engaged_views);
  core::diag("{}   SHORTS Impressions: {}", kLogPrefix, out.shorts_feed_impressions);
  // The share is logged only when there are impressions, so it never divides by zero; for example,
  // 30 engaged views of 120 impressions logs 25.00%.
  if (out.shorts_feed_impressions > 0)
    core::diag("{}   Stayed to Watch: {:.2f}%", kLogPrefix,
               static_cast<double>(out.shorts_engaged_views) / static_cast<double>(out.shorts_feed_impressions) * 100.0);
  core::diag("{} {}", kLogPrefix, kLogRule);
}

// Reports 4 and 5: the views-weighted mean length of the top videos shorter than three minutes.
// Any failure leaves both averages at 0.0 without a log line.
void read_average_length(const ReportRange& range, ChannelAnalytics& out) {
  // Asks for up to 50 videos, sorted by descending views.
  auto answer = get_with_token(reports_endpoint(),
                               report_pairs(range, {{"metrics", "views"},
                                                         {"dimensions", "video"},
                                                         {"sort", "-views"},
                                                         {"maxResults", "50"}}),
                               range.access_token);
  if (!answer.ok() || !answer->success()) return;
  auto report = parse_analytics_response(answer->body);
  if (!report.ok()) return;
  auto top = totals::map_top_video_rows(report->rows);
  if (top.empty()) return;

  std::string ids;
  // Caps the ids at kMaxIdsPerVideosRequest so that they fit in a single videos request.
  for (size_t i = 0; i < top.size() && i < kMaxIdsPerVideosRequest; ++i) {
    if (i > 0) ids += ',';
    ids += top[i].video_id;
  }
  auto videos_answer =
      get_with_token(videos_endpoint(), {{"part", "contentDetails"}, {"id", ids}}, range.access_token);
  if (!videos_answer.ok() || !videos_answer->success()) return;
  auto videos = core::decode_json_strict<totals::VideoListResponse>(videos_answer->body);
  if (!videos.ok()) return;
  auto durations = totals::collect_video_durations(*videos);

  // Of the first ten videos, only those with a known duration are logged.
  core::diag("{} Top 10 videos:", kLogPrefix);
  for (size_t i = 0; i < top.size() && i < 10; ++i) {
    auto d = durations.find(top[i].video_id);
    if (d != durations.end())
      core::diag("  {}. {} - {} views, {:.0f}s", i + 1, top[i].video_id, top[i].views, d->second);
  }

  double weighted_sum = 0.0;
  int64_t view_total = 0;
  for (const auto& entry : top) {
    auto d = durations.find(entry.video_id);
    // Only lengths strictly between 0 and 180 seconds count; a NaN length fails this comparison
    // too, so it is skipped.
    if (d == durations.end() || !(d->second > 0.0 && d->second < kShortVideoLimitSeconds)) continue;
    weighted_sum += d->second * static_cast<double>(entry.views);
    view_total += entry.views;
  }
  // For example, a 60 s video with 100 views and a 30 s one with 300 views give (6000 + 9000) /
  // 400 = 37.5 s. An averageViewDuration of 30 s then gives 80%.
  if (view_total >= 1 && weighted_sum > 0.0) {
    out.avg_video_duration = weighted_sum / static_cast<double>(view_total);
    // Uses the average_view_duration set from the main report, which is why this helper runs after
    // that report is read.
    out.average_view_percentage = out.average_view_duration / out.avg_video_duration * 100.0;
    core::diag("{} Avg video duration: {:.1f}s", kLogPrefix, out.avg_video_duration);
    core::diag("{} Avg watch: {:.1f}s ({:.1f}%)", kLogPrefix, out.average_view_duration, out.average_view_percentage);
  }
}

}  // namespace

core::Result<ChannelAnalytics> fetch_channel_analytics(const ReportRange& range, bool include_revenue) {
  core::write_diagnostic_line("");
  core::diag("{} {}", kLogPrefix, kLogRule);
  core::diag("{} Fetching main analytics (revenue={})", kLogPrefix, include_revenue);
  core::diag("{} - Channel ID param: {}", kLogPrefix, range.channel_id);
  core::diag("{} - Using: channel=={}", kLogPrefix, range.channel_id);
  core::diag("{} - Date range: {} to {}", kLogPrefix, range.start_date, range.end_date);

  // Both dates are checked before any request is made.
  if (!is_date_shape(range.start_date))
    return core::err(fmt::format("Invalid start_date format: '{}'. Expected YYYY-MM-DD", range.start_date));
  if (!is_date_shape(range.end_date))
    return core::err(fmt::format("Invalid end_date format: '{}'. Expected YYYY-MM-DD", range.end_date));

  // Revenue is the sixth metric, so it lands in cell 5 only when it is asked for.
  const char* metrics = include_revenue
                            ? "views,estimatedMinutesWatched,averageViewDuration,subscribersGained,subscribersLost,estimatedRevenue"
                            : "views,estimatedMinutesWatched,averageViewDuration,subscribersGained,subscribersLost";
  QV_TRY(answer, get_with_token(reports_endpoint(), report_pairs(range, {{"metrics", metrics}}), range.access_token)
      .context("Network error"));
  core::diag("{} Response status: {}", kLogPrefix, answer.status_text());

  // The retry passes false, so this branch recurses at most once. A 403 without revenue goes on to
  // the error below.
  if (answer.status == 403 && include_revenue) {
    core::diag("{} Revenue request failed with 403, retrying without revenue...", kLogPrefix);
    return fetch_channel_analytics(range, false);
  }
  if (!answer.success()) {
    core::diag("{} API ERROR: {} - {}", kLogPrefix, answer.status_text(), excerpt_bytes(answer.body, 200));
    return core::err(fmt::format("YouTube Analytics API error ({}): {}", answer.status_text(), core::body_excerpt(answer.body)));
  }
  QV_TRY(report, parse_analytics_response(answer.body).context("Failed to parse analytics"));

  ChannelAnalytics out;
  const Row& row = first_row(report);
  out.views = integer_cell(row, 0);
  out.watch_time_minutes = number_cell(row, 1);
  out.average_view_duration = number_cell(row, 2);
  out.subscribers_gained = integer_cell(row, 3);
  out.subscribers_lost = integer_cell(row, 4);
  // Without revenue, estimated_revenue keeps its default.
  if (include_revenue) out.estimated_revenue = number_cell(row, 5);
  core::diag("{} averageViewDuration: {:.1f}s", kLogPrefix, out.average_view_duration);

  // These three calls never fail the whole call; whatever they could not read stays at its default
  // in out.
  read_engaged_views(range, out);
  read_shorts_feed(range, out);
  read_average_length(range, out);

  core::diag("{} SUCCESS! Views: {}, SHORTS Engaged: {}, Impressions: {}",
             kLogPrefix, out.views, out.shorts_engaged_views,
             out.shorts_feed_impressions);
  core::diag("{} {}", kLogPrefix, kLogRule);
  core::write_diagnostic_line("");
  return out;
}

}  // namespace commands::analytics
