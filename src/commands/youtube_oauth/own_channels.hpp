#pragma once
// The YouTube channels that an access token's Google account owns.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>


#include "core/json.hpp"
#include "core/json_decode.hpp"
#include "core/result.hpp"

namespace commands::youtube_oauth {

struct OwnedChannel {
  std::string id;
  std::string title;
  std::string thumbnail;  // "" when the item has no default thumbnail
  int64_t subscriber_count = 0;
  core::json to_json() const;
};

struct ThumbnailInfo {
  std::string url;
  static core::Result<ThumbnailInfo> decode(const core::json& v);
};
struct Thumbnails {
  std::optional<ThumbnailInfo> default_;
  static core::Result<Thumbnails> decode(const core::json& v);
};
struct ChannelSnippet {
  std::string title;
  Thumbnails thumbnails;
  static core::Result<ChannelSnippet> decode(const core::json& v);
};
struct ChannelStatistics {
  std::optional<std::string> subscriber_count;
  static core::Result<ChannelStatistics> decode(const core::json& v);
};
struct ChannelItem {
  std::string id;
  ChannelSnippet snippet;
  std::optional<ChannelStatistics> statistics;
  static core::Result<ChannelItem> decode(const core::json& v);
};
struct ChannelListResponse {
  std::optional<std::vector<ChannelItem>> items;
  static core::Result<ChannelListResponse> decode(const core::json& v);
};

OwnedChannel map_my_channel_item(const ChannelItem& item);

// Never an empty list: no channel in either reply is an error.
core::Result<std::vector<OwnedChannel>> youtube_get_my_channels(const std::string& access_token);

}  // namespace commands::youtube_oauth
