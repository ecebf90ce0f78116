// Video detail: the video's report (without revenue after a 403), its Shorts feed figures, traffic
// sources, title, thumbnail and length, and whether its data has settled (72 hours after publication).
#include <chrono>

#include "commands/youtube_analytics/analytics_clock.hpp"
#include "commands/youtube_analytics/analytics_reports.hpp"
#include "core/json_answer.hpp"
#include "core/log.hpp"
#include "core/strict_json.hpp"
#include "core/utc_date.hpp"

namespace commands::analytics {

// Writes every field under its own snake_case key; traffic_sources becomes a JSON array through
// core::to_json_array, and the other fields are stored as they are.
json VideoDetailedStats::to_json() const {
  json o = json::object();
  o["video_id"] = video_id;
  o["title"] = title;
  o["thumbnail"] = thumbnail;
  o["views"] = views;
  o["engaged_views"] = engaged_views;
  o["estimated_revenue"] = estimated_revenue;
  o["average_view_duration"] = average_view_duration;
  o["video_duration"] = video_duration;
  o["watch_time_minutes"] = watch_time_minutes;
  o["traffic_sources"] = core::to_json_array(traffic_sources);
  o["shorts_feed_impressions"] = shorts_feed_impressions;
  o["shorts_engaged_views"] = shorts_engaged_views;
  o["is_data_settled"] = is_data_settled;
  o["published_at"] = published_at;
  return o;
}

namespace video_detail {

// The two videos answers as this command reads them.
struct VideoThumbnailsDetails {
  // Each thumbnail size is optional so that fetch_details can fall back from high to medium to
  // default. default_ carries an underscore because default is a C++ keyword, but it is read from
  // the "default" key.
  std::optional<ThumbnailInfo> default_, medium, high;
  // Reads the three sizes by key through core::RecordReader, then hands the filled record to
  // finish, which yields the Result the caller checks.
  static core::Result<VideoThumbnailsDetails> decode(const json& v) {
    core::RecordReader r(v, "VideoThumbnailsDetails");
    VideoThumbnailsDetails t;
    r.field("default", t.default_);
    r.field("medium", t.medium);
    r.field("high", t.high);
    return r.finish(std::move(t));
  }
};
// The snippet as fetch_details reads it: the title, which replaces the video id as the displayed
// title, and the thumbnail set.
struct VideoSnippetDetails {
  std::optional<std::string> title;
  std::optional<VideoThumbnailsDetails> thumbnails;
  static core::Result<VideoSnippetDetails> decode(const json& v) {
    core::RecordReader r(v, "VideoSnippetDetails");
    VideoSnippetDetails s;
    r.field("title", s.title);
    r.field("thumbnails", s.thumbnails);
    return r.finish(std::move(s));
  }
};
// Only duration is read from contentDetails; fetch_details passes that string to
// iso8601_duration_seconds.
struct VideoContentDetails {
  std::optional<std::string> duration;
  static core::Result<VideoContentDetails> decode(const json& v) {
    core::RecordReader r(v, "VideoContentDetails");
    VideoContentDetails c;
    r.field("duration", c.duration);
    return r.finish(std::move(c));
  }
};
// One entry of items. fetch_details asks for both parts, yet each stays optional so that a missing
// part leaves its output fields untouched.
struct VideoItem {
  std::optional<VideoSnippetDetails> snippet;
  std::optional<VideoContentDetails> contentDetails;
  static core::Result<VideoItem> decode(const json& v) {
    core::RecordReader r(v, "VideoItem");
    VideoItem i;
    r.field("snippet", i.snippet);
    r.field("contentDetails", i.contentDetails);
    return r.finish(std::move(i));
  }
};
// The list answer for fetch_details, which uses only the first item and returns quietly when items
// is absent or empty.
struct VideoListResponse {
  std::optional<std::vector<VideoItem>> items;
  static core::Result<VideoListResponse> decode(const json& v) {
    core::RecordReader r(v, "VideoListResponse");
    VideoListResponse l;
    r.field("items", l.items);
    return r.finish(std::move(l));
  }
};
// The snippet as fetch_publication reads it: only publishedAt, the time string that is later
// parsed as RFC 3339.
struct PubSnippet {
  std::optional<std::string> publishedAt;
  static core::Result<PubSnippet> decode(const json& v) {
    core::RecordReader r(v, "PubSnippet");
    PubSnippet s;
    r.field("publishedAt", s.publishedAt);
    return r.finish(std::move(s));
  }
};
struct PubItem {
  std::optional<PubSnippet> snippet;
  static core::Result<PubItem> decode(const json& v) {
    core::RecordReader r(v, "PubItem");
    PubItem i;
    r.field("snippet", i.snippet);
    return r.finish(std::move(i));
  }
};
// The list answer for fetch_publication, which follows the same first-item rule as
// VideoListResponse.
struct PubListResponse {
  std::optional<std::vector<PubItem>> items;
  static core::Result<PubListResponse> decode(const json& v) {
    core::RecordReader r(v, "PubListResponse");
    PubListResponse l;
    r.field("items", l.items);
    return r.finish(std::move(l));
  }
};

}  // namespace video_detail

namespace {

// Starts the diagnostic lines of the normal path; the error lines spell out their own bracketed
// prefix instead.
constexpr const char* kLogPrefix = "[YouTube VideoStats]";
// 72 hours in seconds (72 × 3600 = 259200); fetch_publication compares a video's age against it.
constexpr int64_t kSettledAfterSeconds = 259200;

// The first row of a 2xx report answer: views, engagedViews, [estimatedRevenue,] minutes, duration.
core::Status read_video_report(const Answer& answer, bool with_revenue, VideoDetailedStats& out) {
  // A parse failure becomes an error with context. A report with no rows is also an error, and
  // fetch_video_detailed_stats then fails the whole command.
  QV_TRY(report, parse_analytics_response(answer.body).context("Failed to parse video analytics"));
  if (report.rows.empty()) return core::err("No analytics data for video");
  const Row& row = report.rows.front();
  // pos walks the columns in the order the metrics were asked for, and the revenue column is
  // skipped when it was not asked for. Without revenue, a row [100, 40, 12.5, 30.2] gives views
  // 100, engaged 40, revenue 0.0, minutes 12.5 and average duration 30.2.
  size_t pos = 0;
  out.views = integer_cell(row, pos++);
  out.engaged_views = integer_cell(row, pos++);
  out.estimated_revenue = with_revenue ? number_cell(row, pos++) : 0.0;
  out.watch_time_minutes = number_cell(row, pos++);
  out.average_view_duration = number_cell(row, pos++);
  return {};
}

// Asks for the full metric set first, and a network failure is returned at once. Only a 403 leads
// to the second request without estimatedRevenue; any other failing status is returned as an error
// without a retry.
core::Status fetch_video_report(const ReportRange& range, const std::string& filter, VideoDetailedStats& out) {
  QV_TRY(answer, get_with_token(
      reports_endpoint(),
      report_pairs(range, {{"metrics", "views,engagedViews,estimatedRevenue,estimatedMinutesWatched,averageViewDuration"},
                           {"filters", filter}}),
      range.access_token).context("Network error"));
  // The status is logged before the 403 check, so both paths show it.
  core::diag("{} Analytics status (with revenue): {}", kLogPrefix, answer.status_text());
  // Any status other than 403 ends here. A 2xx answer is read with the revenue column; anything
  // else becomes an error that carries a body excerpt.
  if (answer.status != 403) {
    core::diag("{} Analytics response: {}", kLogPrefix, excerpt_bytes(answer.body, 500));
    if (!answer.success())
      return core::err(fmt::format("Video analytics API error ({}): {}", answer.status_text(), core::body_excerpt(answer.body)));
    return read_video_report(answer, true, out);
  }

  core::diag("{} Got 403 with revenue, retrying WITHOUT revenue...", kLogPrefix);
  // The retry is identical except that estimatedRevenue is left out of metrics, so
  // read_video_report must be told to skip that column.
  QV_TRY(retry, get_with_token(
      reports_endpoint(),
      report_pairs(range, {{"metrics", "views,engagedViews,estimatedMinutesWatched,averageViewDuration"}, {"filters", filter}}),
      range.access_token).context("Network error on fallback"));
  core::diag("{} Fallback status (no revenue): {}", kLogPrefix, retry.status_text());
  core::diag("{} Fallback response: {}", kLogPrefix, excerpt_bytes(retry.body, 500));
  if (!retry.success())
    return core::err(fmt::format("Video analytics API error ({}): {}", retry.status_text(), core::body_excerpt(retry.body)));
  return read_video_report(retry, false, out);
}

// Fills the two Shorts figures and never fails. Each network, status or parse problem is only
// logged, and the figures then keep whatever values they held before.
void fetch_shorts_figures(const ReportRange& range, const std::string& video_id, VideoDetailedStats& out) {
  core::diag("{} Fetching SHORTS feed metrics for video {}...", kLogPrefix, video_id);
  // The filter limits the report to this video and to the SHORTS traffic source type. The two
  // cells are read in the order asked: engagedViews first, then shortsFeedImpressions.
  auto answer = get_with_token(reports_endpoint(),
                               report_pairs(range, {{"metrics", "engagedViews,shortsFeedImpressions"},
                                                    {"filters", "video==" + video_id + ";insightTrafficSourceType==SHORTS"}}),
                               range.access_token);
  if (!answer.ok()) {
    core::diag("{} Network error: {}", kLogPrefix, answer.error());
    return;
  }
  core::diag("{} shortsFeedImpressions API status: {}", kLogPrefix, answer->status_text());
  // Only a 2xx answer is read here; any other status falls through to the traffic-source request
  // below.
  if (answer->success()) {
    auto report = parse_analytics_response(answer->body);
    if (!report.ok()) {
      core::diag("{} Failed to parse shortsFeedImpressions response", kLogPrefix);
      return;
    }
    const Row& row = first_row(*report);
    out.shorts_engaged_views = integer_cell(row, 0);
    out.shorts_feed_impressions = integer_cell(row, 1);
    core::diag("{} SHORTS engagedViews={}, shortsFeedImpressions={}", kLogPrefix, out.shorts_engaged_views,
               out.shorts_feed_impressions);
    return;
  }

  // The Shorts feed metric is not offered for every video: read the "SHORTS" traffic source instead.
  core::diag("{} shortsFeedImpressions not available: {}", kLogPrefix, excerpt_chars(answer->body, 200));
  core::diag("{} Falling back to traffic source dimensions...", kLogPrefix);
  // The fallback asks for views and engagedViews split by traffic source type, sorted by views, so
  // each row is [source, views, engagedViews].
  auto fallback = get_with_token(reports_endpoint(),
                                 report_pairs(range, {{"metrics", "views,engagedViews"},
                                                      {"dimensions", "insightTrafficSourceType"},
                                                      {"filters", "video==" + video_id},
                                                      {"sort", "-views"}}),
                                 range.access_token);
  if (!fallback.ok()) {
    core::diag("[YouTube VideoStats ERROR] Fallback network error: {}", fallback.error());
    return;
  }
  if (!fallback->success()) {
    core::diag("[YouTube VideoStats ERROR] Fallback API - Status: {}, Response: {}", fallback->status_text(),
               excerpt_bytes(fallback->body, 300));
    return;
  }
  auto report = parse_analytics_response(fallback->body);
  if (!report.ok()) {
    core::diag("[YouTube VideoStats ERROR] Failed to parse fallback response");
    return;
  }
  // Takes the first row whose source is SHORTS. Its views (cell 1) go into shorts_feed_impressions
  // and its engagedViews (cell 2) into shorts_engaged_views. If there is no such row, both fields
  // keep their earlier values.
  for (const auto& row : report->rows) {
    if (text_cell(row, 0) == std::optional<std::string>("SHORTS")) {
      out.shorts_feed_impressions = integer_cell(row, 1);
      out.shorts_engaged_views = integer_cell(row, 2);
      break;
    }
  }
  core::diag("{} Fallback SHORTS: views={}, engagedViews={}",
             kLogPrefix, out.shorts_feed_impressions, out.shorts_engaged_views);
}

// Asks for this video's views by traffic source type, largest first, and hands the rows to
// traffic_source_stats. Any failure is only logged and leaves traffic_sources as it was.
void fetch_traffic(const ReportRange& range, const std::string& filter, VideoDetailedStats& out) {
  auto answer = get_with_token(reports_endpoint(),
                               report_pairs(range, {{"metrics", "views"},
                                                    {"dimensions", "insightTrafficSourceType"},
                                                    {"filters", filter},
                                                    {"sort", "-views"}}),
                               range.access_token);
  if (!answer.ok()) {
    core::diag("[YouTube VideoStats ERROR] Traffic sources network error: {}", answer.error());
    return;
  }
  if (!answer->success()) {
    core::diag("[YouTube VideoStats ERROR] Traffic sources API - Status: {}, Response: {}", answer->status_text(),
               excerpt_bytes(answer->body, 300));
    return;
  }
  auto report = parse_analytics_response(answer->body);
  if (!report.ok()) {
    core::diag("[YouTube VideoStats ERROR] Failed to parse traffic sources response");
    return;
  }
  out.traffic_sources = traffic_source_stats(report->rows);
}

// Reads the title, thumbnail and length from the videos endpoint, which takes only the access
// token, not the report range.
void fetch_details(const std::string& access_token, const std::string& video_id, VideoDetailedStats& out) {
  // Set before the request so that every early return below still leaves a title, namely the video
  // id itself.
  out.title = video_id;
  auto answer = get_with_token(videos_endpoint(), {{"part", "snippet,contentDetails"}, {"id", video_id}}, access_token);
  if (!answer.ok()) {
    core::diag("[YouTube VideoStats ERROR] Video details network error: {}", answer.error());
    return;
  }
  if (!answer->success()) {
    core::diag("[YouTube VideoStats ERROR] Video details API - Status: {}, Response: {}", answer->status_text(),
               excerpt_bytes(answer->body, 300));
    return;
  }
  auto videos = core::decode_json_strict<video_detail::VideoListResponse>(answer->bytes());
  // An unreadable body or an empty item list returns quietly: the id stays as the title, and the
  // thumbnail and duration are left unchanged.
  if (!videos.ok() || !videos->items || videos->items->empty()) return;
  const auto& item = videos->items->front();
  if (item.snippet) {
    if (item.snippet->title) out.title = *item.snippet->title;
    if (const auto& t = item.snippet->thumbnails) {
      // Takes the largest thumbnail present, trying high, then medium, then default.
      if (t->high) out.thumbnail = t->high->url;
      else if (t->medium) out.thumbnail = t->medium->url;
      else if (t->default_) out.thumbnail = t->default_->url;
    }
  }
  if (item.contentDetails && item.contentDetails->duration)
    out.video_duration = iso8601_duration_seconds(*item.contentDetails->duration);
}

// Asks the videos endpoint a second time, for the snippet only, to get publishedAt, and then
// decides is_data_settled from it.
void fetch_publication(const std::string& access_token, const std::string& video_id, VideoDetailedStats& out) {
  auto answer = get_with_token(videos_endpoint(), {{"part", "snippet"}, {"id", video_id}}, access_token);
  if (!answer.ok()) {
    core::diag("[YouTube VideoStats ERROR] PublishedAt network error: {}", answer.error());
  } else if (!answer->success()) {
    core::diag("[YouTube VideoStats ERROR] PublishedAt fetch - Status: {}, Response: {}", answer->status_text(),
               excerpt_bytes(answer->body, 300));
  } else if (auto pub = core::decode_json_strict<video_detail::PubListResponse>(answer->bytes());
             pub.ok() && pub->items && !pub->items->empty()) {
    const auto& item = pub->items->front();
    if (item.snippet && item.snippet->publishedAt) out.published_at = *item.snippet->publishedAt;
  }

  // Unknown or unreadable publication times count as settled.
  out.is_data_settled = true;
  // The default of true has to be set before these early returns. Any failed fetch above leaves
  // published_at empty, so it ends here.
  if (out.published_at.empty()) return;
  auto published = core::parse_rfc3339(out.published_at);
  if (!published) return;
  // Age in whole seconds from publication to utc_now(). For a video published 50 hours ago, age is
  // 180000, which is below 259200, so its data is not settled; at 72 hours or more it is.
  const int64_t age =
      std::chrono::duration_cast<std::chrono::seconds>(utc_now() - *published).count();
  // Hours are logged with integer division, so 71.9 hours shows as 71.
  core::diag("{} Video published: {}, hours ago: {}", kLogPrefix, out.published_at, age / 3600);
  out.is_data_settled = age >= kSettledAfterSeconds;
}

}  // namespace

// Runs the steps in a fixed order on one shared record. Only the main report can fail the command.
// The Shorts, traffic, details and publication steps log their own problems and leave earlier
// values in place.
core::Result<VideoDetailedStats> fetch_video_detailed_stats(const ReportRange& range, const std::string& video_id) {
  // The filter for the report requests; for a video id abc it reads video==abc. The Shorts request
  // builds its own filter with an extra clause.
  const std::string filter = "video==" + video_id;
  core::write_diagnostic_line("");
  core::diag("{} {}", kLogPrefix, kLogRule);
  core::diag("{} API ids param: {}", kLogPrefix, channel_selector(range.channel_id));
  core::diag("{} API filter param: {}", kLogPrefix, filter);

  VideoDetailedStats out;
  out.video_id = video_id;
  // The report comes first. If it fails, no other request is made and its error becomes the
  // command's result.
  if (auto status = fetch_video_report(range, filter, out); !status.ok()) return std::move(status).take_error();

  fetch_shorts_figures(range, video_id, out);
  core::diag("{} Views: {}, SHORTS Engaged: {}, SHORTS Impressions: {}",
             kLogPrefix, out.views, out.shorts_engaged_views,
             out.shorts_feed_impressions);
  fetch_traffic(range, filter, out);
  fetch_details(range.access_token, video_id, out);
  // fetch_details and fetch_publication each make their own videos request and write separate
  // fields, so their relative order does not change the result.
  fetch_publication(range.access_token, video_id, out);

  core::diag("{} Data settled: {} (published: {})", kLogPrefix, out.is_data_settled, out.published_at);
  core::diag("{} Video duration: {:.0f}s, Avg watch: {:.1f}s",
             kLogPrefix, out.video_duration, out.average_view_duration);
  core::diag("{} SHORTS impressions: {}, engaged: {}",
             kLogPrefix, out.shorts_feed_impressions, out.shorts_engaged_views);
  core::diag("{} Traffic sources: {}", kLogPrefix, out.traffic_sources.size());
  core::diag("{} {}", kLogPrefix, kLogRule);
  core::write_diagnostic_line("");
  // Returned even when later steps failed, holding whatever they managed to fill.
  return out;
}

}  // namespace commands::analytics
