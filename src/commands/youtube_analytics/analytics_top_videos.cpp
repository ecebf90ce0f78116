// Top videos: one report of the most viewed videos, then their titles and thumbnails.
#include <map>
#include <utility>

#include "commands/youtube_analytics/analytics_reports.hpp"
#include "core/log.hpp"
#include "core/strict_json.hpp"

namespace commands::analytics {

// Builds the list of a channel's most viewed videos. fetch_top_videos asks one analytics report
// with at most 20 rows sorted by descending views, then joins the row ids into a comma list and
// makes one videos request for their snippets. fetch_details decodes that answer through the
// nested decode types into a map from id to title and thumbnail, and any failure there leaves the
// map empty. Each report row with an id becomes a TopVideo, and to_json shapes each one for the
// caller.
json TopVideo::to_json() const {
  json o = json::object();
  o["video_id"] = video_id;
  o["title"] = title;
  o["thumbnail"] = thumbnail;
  o["views"] = views;
  o["watch_time_minutes"] = watch_time_minutes;
  o["average_view_duration"] = average_view_duration;
  return o;
}

namespace top_videos {

// The videos answer as this command reads it: titles and two thumbnail sizes.
struct VideoThumbnails {
  // Read from the key "default", which is a C++ keyword and so cannot be the member's name.
  std::optional<ThumbnailInfo> default_;
  std::optional<ThumbnailInfo> medium;
  // Each field is registered on the reader in turn, and finish returns either the filled record or
  // the reader's error.
  static core::Result<VideoThumbnails> decode(const json& v) {
    core::RecordReader r(v, "VideoThumbnails");
    VideoThumbnails t;
    r.field("default", t.default_);
    r.field("medium", t.medium);
    return r.finish(std::move(t));
  }
};
struct VideoSnippet {
  std::optional<std::string> title;
  std::optional<VideoThumbnails> thumbnails;
  static core::Result<VideoSnippet> decode(const json& v) {
    core::RecordReader r(v, "VideoSnippet");
    VideoSnippet s;
    r.field("title", s.title);
    r.field("thumbnails", s.thumbnails);
    return r.finish(std::move(s));
  }
};
struct VideoItem {
  std::string id;
  std::optional<VideoSnippet> snippet;
  static core::Result<VideoItem> decode(const json& v) {
    core::RecordReader r(v, "VideoItem");
    VideoItem i;
    r.field("id", i.id);
    r.field("snippet", i.snippet);
    return r.finish(std::move(i));
  }
};
struct VideoListResponse {
  std::optional<std::vector<VideoItem>> items;
  static core::Result<VideoListResponse> decode(const json& v) {
    core::RecordReader r(v, "VideoListResponse");
    VideoListResponse l;
    r.field("items", l.items);
    return r.finish(std::move(l));
  }
};

using Details = std::map<std::string, std::pair<std::string, std::string>>;  // id -> (title, thumbnail)

// Titles and thumbnails of the ids; empty when the request fails in any way.
Details fetch_details(const std::string& ids, const std::string& access_token) {
  Details out;
  auto answer = get_with_token(videos_endpoint(), {{"part", "snippet"}, {"id", ids}}, access_token);
  if (!answer.ok() || !answer->success()) return out;
  auto videos = core::decode_json_strict<VideoListResponse>(answer->body);
  if (!videos.ok() || !videos->items) return out;
  for (const auto& item : *videos->items) {
    if (!item.snippet) continue;
    // A snippet without a title still gets an entry, labelled "Unknown", so that video is not
    // shown by its bare id.
    std::string title = item.snippet->title.value_or("Unknown");
    std::string thumbnail;
    // The medium thumbnail is preferred over the default one; with neither, the thumbnail stays
    // empty.
    if (const auto& t = item.snippet->thumbnails) {
      if (t->medium) thumbnail = t->medium->url;
      else if (t->default_) thumbnail = t->default_->url;
    }
    // If an id appears twice in the answer, the last item's values are kept.
    out[item.id] = {std::move(title), std::move(thumbnail)};
  }
  return out;
}

}  // namespace top_videos

core::Result<std::vector<TopVideo>> fetch_top_videos(const ReportRange& range) {
  const ListReport list{"[YouTube TopVideos]", "Top videos", "top videos"};
  log_list_start(list, range);
  // The report is sorted by -views and capped at 20 rows, so out keeps the videos most viewed
  // first.
  QV_TRY(fetched, fetch_list_report(list, range,
                                    {{"metrics", "views,estimatedMinutesWatched,averageViewDuration"},
                                     {"dimensions", "video"},
                                     {"sort", "-views"},
                                     {"maxResults", "20"}}));
  const AnalyticsResponse* report = &fetched.second;

  // Rows whose first cell is not text are left out, so ids a and b give "a,b".
  std::string ids;
  for (const auto& row : report->rows) {
    if (auto id = text_cell(row, 0)) {
      if (!ids.empty()) ids += ',';
      ids += *id;
    }
  }
  top_videos::Details details;
  // No videos request is made when no row has an id; details then stays empty and every title
  // falls back to the id.
  if (!ids.empty()) details = top_videos::fetch_details(ids, range.access_token);

  std::vector<TopVideo> out;
  for (const auto& row : report->rows) {
    auto id = text_cell(row, 0);
    if (!id) continue;
    TopVideo v;
    v.video_id = *id;
    v.views = integer_cell(row, 1);
    v.watch_time_minutes = number_cell(row, 2);
    v.average_view_duration = number_cell(row, 3);
    // A video missing from details, because it was absent or the request failed, shows its id as
    // its title.
    if (auto d = details.find(*id); d != details.end()) {
      v.title = d->second.first;
      v.thumbnail = d->second.second;
    } else {
      v.title = *id;
    }
    out.push_back(std::move(v));
  }
  log_list_end(list, out.size(), "top videos");
  return out;
}

}  // namespace commands::analytics
