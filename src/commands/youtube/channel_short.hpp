#pragma once
// One listed Short of a channel, as both Shorts sources (yt-dlp and the maker's backend) answer it.
#include <nlohmann/json.hpp>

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
  nlohmann::json to_json() const {
    nlohmann::json j = nlohmann::json::object();
    j["id"] = id;
    j["title"] = title;
    j["thumbnail"] = thumbnail;
    j["published_at"] = published_at;
    j["view_count"] = view_count;
    return j;
  }
};

}  // namespace commands
