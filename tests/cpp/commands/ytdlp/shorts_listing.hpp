#pragma once
// The lines a fake yt-dlp prints for a channel's Shorts tab ("--flat-playlist --dump-json"): entries
// with and without title, thumbnails, dates and counts, a line that is not JSON and one without an id.
#include <vector>

#include "core/json.hpp"

namespace testsupport {

inline std::vector<core::json> shorts_listing() {
  return {
      {{"id", "aaaaaaaaaaa"}, {"title", "A"}, {"view_count", 10}, {"upload_date", "20240131"},
       {"thumbnails", {{{"url", "t1"}}, {{"url", "t2"}}}}},
      "[download] progress line that is not JSON",
      {{"id", ""}, {"view_count", 999}},
      {{"id", "bbbbbbbbbbb"}, {"view_count", 30}, {"upload_date", "202401"}, {"thumbnails", {{{"url", "t1"}}, {{"x", 1}}}}},
      {{"id", "ccccccccccc"}, {"title", "C"}, {"view_count", 10.5}},
      {{"id", "ddddddddddd"}, {"title", "D"}, {"view_count", 30}},
      {{"id", "eeeeeeeeeee"}, {"title", "E"}, {"view_count", nullptr}},
  };
}

}  // namespace testsupport
