#pragma once
// The replies of the backend's YouTube relay ("/api/youtube/search", "/api/youtube/channels") in the
// shapes of YouTube's search and channel list methods, read strictly: a missing required member, a
// member named twice or a member of the wrong JSON kind makes the whole reply unreadable.
#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "core/json_decode.hpp"
#include "core/result.hpp"

namespace commands {

using core::json;

struct YouTubeThumbnail {
  std::string url;
  static core::Result<YouTubeThumbnail> decode(const json& v);
};

struct YouTubeThumbnails {
  std::optional<YouTubeThumbnail> default_;  // key "default"
  std::optional<YouTubeThumbnail> medium;
  std::optional<YouTubeThumbnail> high;
  static core::Result<YouTubeThumbnails> decode(const json& v);
};

struct YouTubeSnippet {
  std::string title;
  std::string description;
  YouTubeThumbnails thumbnails;
  std::optional<std::string> published_at;  // key "publishedAt"
  static core::Result<YouTubeSnippet> decode(const json& v);
};

struct YouTubeSearchItemId {
  std::optional<std::string> channel_id;  // key "channelId"
  std::optional<std::string> video_id;    // key "videoId"
  static core::Result<YouTubeSearchItemId> decode(const json& v);
};

struct YouTubeSearchItem {
  YouTubeSearchItemId id;
  std::optional<YouTubeSnippet> snippet;
  static core::Result<YouTubeSearchItem> decode(const json& v);
};

struct YouTubeSearchResponse {
  std::optional<std::vector<YouTubeSearchItem>> items;
  std::optional<std::string> next_page_token;  // key "nextPageToken"
  static core::Result<YouTubeSearchResponse> decode(const json& v);
};

// Counts arrive as decimal texts and become numbers only through parse_count.
struct YouTubeStatistics {
  std::optional<std::string> subscriber_count;  // key "subscriberCount"
  std::optional<std::string> view_count;        // key "viewCount"
  std::optional<std::string> video_count;       // key "videoCount"
  static core::Result<YouTubeStatistics> decode(const json& v);
};

struct YouTubeChannelSnippet {
  std::string title;
  std::string description;
  YouTubeThumbnails thumbnails;
  std::optional<std::string> custom_url;  // key "customUrl"
  static core::Result<YouTubeChannelSnippet> decode(const json& v);
};

struct YouTubeChannelItem {
  std::string id;
  YouTubeChannelSnippet snippet;
  YouTubeStatistics statistics;  // required
  static core::Result<YouTubeChannelItem> decode(const json& v);
};

struct YouTubeChannelResponse {
  std::optional<std::vector<YouTubeChannelItem>> items;
  static core::Result<YouTubeChannelResponse> decode(const json& v);
};

// The channel list reply of a lookup that asks only for the snippet: `statistics` may be absent.
struct YouTubeChannelPictureItem {
  std::string id;
  YouTubeChannelSnippet snippet;
  std::optional<YouTubeStatistics> statistics;
  static core::Result<YouTubeChannelPictureItem> decode(const json& v);
};

struct YouTubeChannelPictureResponse {
  std::optional<std::vector<YouTubeChannelPictureItem>> items;
  static core::Result<YouTubeChannelPictureResponse> decode(const json& v);
};

// A count text: an optional "+" or "-" and ASCII digits only, within the signed 64-bit range; anything
// else (and an absent text) gives 0. Never fails.
int64_t parse_count(const std::optional<std::string>& text);
int64_t parse_count_text(std::string_view text);

// The url of `high`, else `medium`, else `default`; a present size wins even with an empty url.
std::string best_thumbnail_url(const YouTubeThumbnails& thumbnails);

}  // namespace commands
