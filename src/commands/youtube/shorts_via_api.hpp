#pragma once
// A channel's Shorts through the backend's YouTube relay: search pages of the channel's short videos
// in a given order, then the details of the videos found, keeping those of more than 0 and at most
// 60 seconds. Costs quota (100 units a search page, 1 a video).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/youtube/channel_short.hpp"
#include "commands/youtube/video_records.hpp"
#include "core/result.hpp"

namespace commands {

inline constexpr uint32_t VIDEO_IDS_PER_REQUEST = 50;
inline constexpr double SHORTS_MAX_DURATION_SECONDS = 60;

// The seconds of an ISO 8601 duration from its first "PT" on (hours, minutes, seconds, decimals
// allowed); 0 without "PT". Never fails.
double iso8601_duration_seconds_decimal(std::string_view text);

// A Short of the reply, or nothing when its duration is not in (0, 60].
std::optional<ChannelShort> channel_short_from_video(const YouTubeVideoItem& item);

std::string shorts_search_url(std::string_view channel_id, std::string_view order,
                              const std::optional<std::string>& page_token);
std::string video_details_url(const std::vector<std::string>& video_ids);

// Up to `max` Shorts in the backend's order ("date" or "viewCount"); the token is never empty.
core::Result<std::vector<ChannelShort>> fetch_shorts_via_api(const std::string& channel_id, const std::string& token,
                                                             const std::string& order, uint32_t max);

}  // namespace commands
