#pragma once
// The reply of the backend's "/api/youtube/videos" relay (YouTube's video list method), read by the
// same strict rules as the search and channel replies.
#include <optional>
#include <string>
#include <vector>

#include "commands/youtube/youtube_records.hpp"

namespace commands {

struct YouTubeVideoSnippet {
  std::string title;
  YouTubeThumbnails thumbnails;
  std::optional<std::string> published_at;  // key "publishedAt"
  static core::Result<YouTubeVideoSnippet> decode(const json& v);
};

struct YouTubeVideoStatistics {
  std::optional<std::string> view_count;  // key "viewCount"
  static core::Result<YouTubeVideoStatistics> decode(const json& v);
};

struct YouTubeContentDetails {
  std::optional<std::string> duration;  // ISO 8601, e.g. "PT45S"
  static core::Result<YouTubeContentDetails> decode(const json& v);
};

struct YouTubeVideoItem {
  std::string id;
  std::optional<YouTubeVideoSnippet> snippet;
  std::optional<YouTubeVideoStatistics> statistics;
  std::optional<YouTubeContentDetails> content_details;  // key "contentDetails"
  static core::Result<YouTubeVideoItem> decode(const json& v);
};

struct YouTubeVideoListResponse {
  std::optional<std::vector<YouTubeVideoItem>> items;
  static core::Result<YouTubeVideoListResponse> decode(const json& v);
};

}  // namespace commands
