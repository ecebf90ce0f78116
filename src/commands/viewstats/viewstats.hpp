#pragma once
// A competitor channel's day-by-day views, subscribers and videos as the ViewStats service keeps them,
// relayed by the maker's backend. The entries keep the service's camelCase member names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.hpp"
#include "core/result.hpp"

namespace commands {

struct ViewStatsEntry {
  std::optional<std::string> date;
  std::optional<int64_t> subscriber_count;        // "subscriberCount"
  std::optional<int64_t> subscriber_count_delta;  // "subscriberCountDelta"
  std::optional<int64_t> view_count;              // "viewCount"
  std::optional<int64_t> view_count_delta;        // "viewCountDelta"
  std::optional<int64_t> video_count;             // "videoCount"
  std::optional<int64_t> video_count_delta;       // "videoCountDelta"
  std::optional<bool> is_today;                   // "isToday"
  static core::Result<ViewStatsEntry> decode(const core::json& v);
  core::json to_json() const;  // all eight members, a missing one as null
};

struct ViewStatsResponse {
  std::optional<std::vector<ViewStatsEntry>> data;
  static core::Result<ViewStatsResponse> decode(const core::json& v);
};

// The body's "error" text, else 401/429 texts, else "ViewStats API error ({status}): {body}".
std::string viewstats_error_message(uint16_t status, std::string_view body);

std::string viewstats_url(std::string_view channel_name);

// `channel_name` is the handle without "@"; a blank one fails with "Channel name is required".
core::Result<std::vector<ViewStatsEntry>> get_viewstats_all_time(const std::string& channel_name,
                                                                 const std::string& auth_token);

}  // namespace commands
