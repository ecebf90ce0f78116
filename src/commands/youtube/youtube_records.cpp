/*
 * Decodes the search and channel replies record by record: each decode names its keys on a
 * RecordReader and lets finish return the struct or the error, with nested records such as
 * thumbnails read as members of their parents. It also turns YouTube's textual counts into numbers
 * with parse_count_text, which never fails, and picks a thumbnail url by size.
 */
#include "commands/youtube/youtube_records.hpp"

#include <charconv>

namespace commands {

using core::RecordReader;
using core::Result;

Result<YouTubeThumbnail> YouTubeThumbnail::decode(const json& v) {
  RecordReader r(v, "YouTubeThumbnail");
  YouTubeThumbnail t;
  r.field("url", t.url);
  return r.finish(std::move(t));
}

Result<YouTubeThumbnails> YouTubeThumbnails::decode(const json& v) {
  RecordReader r(v, "YouTubeThumbnails");
  YouTubeThumbnails t;
  // The member has a trailing underscore because default is a C++ keyword; the JSON key stays
  // "default".
  r.field("default", t.default_);
  r.field("medium", t.medium);
  r.field("high", t.high);
  return r.finish(std::move(t));
}

Result<YouTubeSnippet> YouTubeSnippet::decode(const json& v) {
  RecordReader r(v, "YouTubeSnippet");
  YouTubeSnippet s;
  r.field("title", s.title);
  r.field("description", s.description);
  r.field("thumbnails", s.thumbnails);
  r.field("publishedAt", s.published_at);
  return r.finish(std::move(s));
}

Result<YouTubeSearchItemId> YouTubeSearchItemId::decode(const json& v) {
  RecordReader r(v, "YouTubeSearchItemId");
  YouTubeSearchItemId id;
  // Both ids are optional because a search result names either a channel or a video, and
  // fetch_shorts_via_api keeps only those with a videoId.
  r.field("channelId", id.channel_id);
  r.field("videoId", id.video_id);
  return r.finish(std::move(id));
}

Result<YouTubeSearchItem> YouTubeSearchItem::decode(const json& v) {
  RecordReader r(v, "YouTubeSearchItem");
  YouTubeSearchItem item;
  r.field("id", item.id);
  r.field("snippet", item.snippet);
  return r.finish(std::move(item));
}

Result<YouTubeSearchResponse> YouTubeSearchResponse::decode(const json& v) {
  RecordReader r(v, "YouTubeSearchResponse");
  YouTubeSearchResponse res;
  r.field("items", res.items);
  r.field("nextPageToken", res.next_page_token);
  return r.finish(std::move(res));
}

Result<YouTubeStatistics> YouTubeStatistics::decode(const json& v) {
  RecordReader r(v, "YouTubeStatistics");
  YouTubeStatistics s;
  // All three counts stay text here; parse_count converts them where they are used.
  r.field("subscriberCount", s.subscriber_count);
  r.field("viewCount", s.view_count);
  r.field("videoCount", s.video_count);
  return r.finish(std::move(s));
}

Result<YouTubeChannelSnippet> YouTubeChannelSnippet::decode(const json& v) {
  RecordReader r(v, "YouTubeChannelSnippet");
  YouTubeChannelSnippet s;
  r.field("title", s.title);
  r.field("description", s.description);
  r.field("thumbnails", s.thumbnails);
  r.field("customUrl", s.custom_url);
  return r.finish(std::move(s));
}

Result<YouTubeChannelItem> YouTubeChannelItem::decode(const json& v) {
  RecordReader r(v, "YouTubeChannelItem");
  YouTubeChannelItem item;
  r.field("id", item.id);
  r.field("snippet", item.snippet);
  r.field("statistics", item.statistics);
  return r.finish(std::move(item));
}

Result<YouTubeChannelResponse> YouTubeChannelResponse::decode(const json& v) {
  RecordReader r(v, "YouTubeChannelResponse");
  YouTubeChannelResponse res;
  r.field("items", res.items);
  return r.finish(std::move(res));
}

Result<YouTubeChannelPictureItem> YouTubeChannelPictureItem::decode(const json& v) {
  RecordReader r(v, "YouTubeChannelItem");
  YouTubeChannelPictureItem item;
  r.field("id", item.id);
  r.field("snippet", item.snippet);
  // Same keys as YouTubeChannelItem, but statistics may be absent without failing the read.
  r.field("statistics", item.statistics);
  return r.finish(std::move(item));
}

Result<YouTubeChannelPictureResponse> YouTubeChannelPictureResponse::decode(const json& v) {
  RecordReader r(v, "YouTubeChannelResponse");
  YouTubeChannelPictureResponse res;
  r.field("items", res.items);
  return r.finish(std::move(res));
}

int64_t parse_count(const std::optional<std::string>& text) { return text ? parse_count_text(*text) : 0; }

int64_t parse_count_text(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // Returning on an empty digit run also keeps the s.front() below from reading an empty view.
  if (digits.empty()) return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  // from_chars takes a leading "-" but not "+".
  std::string_view number = s.front() == '+' ? digits : s;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // An out-of-range value sets ec, so twenty nines give 0 rather than a clamped number.
  if (ec != std::errc() || end != number.data() + number.size()) return 0;
  return value;
}

std::string best_thumbnail_url(const YouTubeThumbnails& t) {
  // With no size present the result is an empty string, which channel_short_from_video stores as
  // the thumbnail.
  if (t.high) return t.high->url;
  if (t.medium) return t.medium->url;
  if (t.default_) return t.default_->url;
  return {};
}

}  // namespace commands
