#pragma once
// One page of a competitor channel's Shorts in the order "latest" (tab order), "popular" (most viewed
// first) or "oldest" (tab order reversed), from a yt-dlp listing of the Shorts tab and, where a session
// token allows, from the backend's YouTube relay (which costs quota).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/youtube/channel_short.hpp"
#include "core/result.hpp"

namespace commands {

inline constexpr uint32_t CHANNEL_SHORTS_DEFAULT_LIMIT = 40;
inline constexpr uint32_t CHANNEL_SHORTS_MAX_LIMIT = 100;
inline constexpr uint32_t POPULAR_API_MAX = 100;
inline constexpr uint32_t POPULAR_YTDLP_FETCH_LIMIT = 200;

struct ChannelShortsRequest {
  std::string channel_id;
  std::optional<std::string> auth_token;
  std::optional<uint32_t> max_results;
  std::optional<uint32_t> offset;
  std::optional<std::string> sort_by;
};

core::Result<std::vector<ChannelShort>> get_channel_shorts(const ChannelShortsRequest& request);

// Entries offset + 1 to offset + limit of the Shorts tab listed in reverse, as yt-dlp prints them.
core::Result<std::vector<ChannelShort>> fetch_shorts_oldest_first(const std::string& channel_id, uint32_t offset,
                                                                  uint32_t limit);

}  // namespace commands
