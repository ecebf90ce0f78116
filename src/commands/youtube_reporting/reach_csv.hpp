#pragma once
// A reach report's CSV text -> per-video reach rows. Commas split cells (quotes mean nothing), a
// header names the columns, rows without a video id or without impressions above 0 are dropped.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/youtube_reporting/reporting_records.hpp"
#include "core/result.hpp"

namespace commands::youtube_reporting {

struct ReachColumns {
  std::optional<size_t> video_id, impressions, engaged_views, date;
};

struct ReachCsv {
  bool empty_text = false;  // no line at all: nothing was parsed (and nothing is logged)
  ReachColumns columns;     // as found in the header, before defaults
  std::vector<std::string> header_pieces;  // as split, untrimmed
  std::vector<VideoReachRecord> records;
};

// Without an impressions column in the header no row is read (columns.impressions stays empty).
ReachCsv parse_reach_csv(std::string_view text, const std::string& channel_id);

// ["a", "b"]: each piece in double quotes, separated by a comma and a blank.
std::string quoted_list(const std::vector<std::string>& pieces);

}  // namespace commands::youtube_reporting
