#pragma once
// Channel listings, channel information and video metadata read through yt-dlp.
#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace commands {

inline constexpr uint32_t CHANNEL_VIDEOS_DEFAULT_MAX = 100;

// The error of a channel lookup that yt-dlp answered with "no such channel"; the interface tells it
// apart from a lookup that could not be made.
inline constexpr const char* kYtdlpChannelNotFound = "Channel not found";

struct YtdlpVideoEntry {
  std::string id;
  std::string title;
  std::optional<int64_t> view_count;
  std::optional<double> duration;
  std::optional<std::string> upload_date;
  std::optional<std::string> thumbnail;

  core::json to_json() const;
};

struct YtdlpChannelInfo {
  std::string id;
  std::string name;
  std::optional<int64_t> subscriber_count;
  std::optional<std::string> thumbnail;
  std::optional<std::string> description;

  core::json to_json() const;
};

struct YtdlpVideoMetadata {
  std::string id;
  std::string title;
  std::string description;
  int64_t view_count = 0;
  std::optional<int64_t> like_count;
  std::optional<int64_t> comment_count;
  double duration = 0;
  std::string upload_date;
  std::string channel_id;
  std::string channel;
  std::vector<std::string> tags;
  std::string thumbnail;

  core::json to_json() const;
};

// The address yt-dlp is given for a channel's Shorts, or the refusal of a non-YouTube address.
core::Result<std::string> channel_videos_address(const std::string& channel_url);
// The address of a channel's page for a full address, an "@" handle, a bare handle or a "UC" id.
core::Result<std::string> channel_info_address(const std::string& channel_url);

core::Result<std::vector<YtdlpVideoEntry>> ytdlp_get_channel_videos(const std::string& channel_url,
                                                                    std::optional<uint32_t> max_results);
// kYtdlpChannelNotFound when yt-dlp says the channel does not exist.
core::Result<YtdlpChannelInfo> ytdlp_get_channel_info(const std::string& channel_url);
core::Result<YtdlpVideoMetadata> ytdlp_get_video_metadata(const std::string& video_id);

}  // namespace commands
