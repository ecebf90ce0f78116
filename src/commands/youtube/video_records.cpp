/*
 * Reads the video list reply one record at a time. Each decode names its keys on a RecordReader
 * labelled with the record's name and fills a default struct, and finish then returns either that
 * struct or the error.
 */
#include "commands/youtube/video_records.hpp"

namespace commands {

using core::RecordReader;
using core::Result;

Result<YouTubeVideoSnippet> YouTubeVideoSnippet::decode(const json& v) {
  RecordReader r(v, "YouTubeVideoSnippet");
  YouTubeVideoSnippet s;
  r.field("title", s.title);
  r.field("thumbnails", s.thumbnails);
  r.field("publishedAt", s.published_at);
  return r.finish(std::move(s));
}

Result<YouTubeVideoStatistics> YouTubeVideoStatistics::decode(const json& v) {
  RecordReader r(v, "YouTubeVideoStatistics");
  YouTubeVideoStatistics s;
  r.field("viewCount", s.view_count);
  return r.finish(std::move(s));
}

Result<YouTubeContentDetails> YouTubeContentDetails::decode(const json& v) {
  RecordReader r(v, "YouTubeContentDetails");
  YouTubeContentDetails d;
  r.field("duration", d.duration);
  return r.finish(std::move(d));
}

Result<YouTubeVideoItem> YouTubeVideoItem::decode(const json& v) {
  RecordReader r(v, "YouTubeVideoItem");
  YouTubeVideoItem item;
  // Here "id" is a plain string, unlike the search reply, where it is an object holding channelId
  // and videoId.
  r.field("id", item.id);
  r.field("snippet", item.snippet);
  r.field("statistics", item.statistics);
  r.field("contentDetails", item.content_details);
  return r.finish(std::move(item));
}

Result<YouTubeVideoListResponse> YouTubeVideoListResponse::decode(const json& v) {
  RecordReader r(v, "YouTubeVideoListResponse");
  YouTubeVideoListResponse res;
  r.field("items", res.items);
  return r.finish(std::move(res));
}

}  // namespace commands
