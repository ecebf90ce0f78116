#pragma once
// Finding competitor channels through the backend's YouTube relay: a search by text (up to ten
// channels with their counts) and the lookup of one channel by id or "@handle".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.hpp"
#include "core/result.hpp"

namespace commands {

// One channel found by the search.
struct ChannelSearchResult {
  std::string id;
  std::string title;
  std::string description;
  std::string thumbnail;  // best_thumbnail_url; empty when the channel has none
  int64_t subscriber_count = 0;
  int64_t view_count = 0;
  int64_t video_count = 0;
  core::json to_json() const;
};

// One channel looked up: the search result's members and the handle.
struct ChannelDetails : ChannelSearchResult {
  std::optional<std::string> custom_url;  // null when absent
  core::json to_json() const;
};

inline constexpr const char* kNotAuthenticatedText = "Not authenticated - please log in";

// Request addresses; every value taken from outside is percent-encoded.
std::string channel_search_url(std::string_view query);
std::string channel_statistics_url(const std::vector<std::string>& channel_ids);
std::string channel_lookup_url(std::string_view channel);  // a channel id, or a handle with its "@"

// Blank query: the empty list without a request. Sorted by subscribers, then views, larger first.
core::Result<std::vector<ChannelSearchResult>> search_channels(const std::string& query, const std::string& api_key);

// A channel id (letters, digits, "_", "-") or an "@handle"; adds 1 quota unit per readable reply.
core::Result<ChannelDetails> fetch_channel_details(const std::string& channel, const std::string& token);

}  // namespace commands
