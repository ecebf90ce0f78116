#pragma once
// One listed Short of a channel, as both Shorts sources (yt-dlp and the maker's backend) answer it.
#include "core/json.hpp"

#include <cstdint>
#include <string>

namespace commands {

struct ChannelShort {
  std::string id;
  std::string title;
  std::string thumbnail;     // possibly empty
  std::string published_at;  // empty when the source gave none
  int64_t view_count = 0;    // 0 when the source gave none

  // Members in this order.
  core::json to_json() const {
    core::json j = core::json::object();
    j["id"] = id;
    j["title"] = title;
    j["thumbnail"] = thumbnail;
    j["published_at"] = published_at;
    j["view_count"] = view_count;
    return j;
  }
};

}  // namespace commands
