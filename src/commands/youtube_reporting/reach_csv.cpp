/*
 * Turns the CSV text of a reach report into VideoReachRecord rows for one channel. next_line walks
 * the text one line at a time, split_commas cuts each line at every comma, and parse_reach_csv
 * reads the first line as the header. Header names are trimmed and lowercased to find the columns,
 * and every later line is read as data. quoted_list renders a list of strings as bracketed, quoted
 * text.
 */
#include "commands/youtube_reporting/reach_csv.hpp"

#include <algorithm>
#include <cctype>

#include "commands/youtube/youtube_records.hpp"
#include "core/unicode_text.hpp"

namespace commands::youtube_reporting {

namespace {
// The next line of `text` from `pos` (a CR before the LF dropped); false when none is left. A line
// feed at the very end adds no empty line.
bool next_line(std::string_view text, size_t& pos, std::string_view& line) {
  // For example, "a\r\nb\n" yields "a", then "b", then false.
  if (pos >= text.size()) return false;
  size_t lf = text.find('\n', pos);
  size_t end = lf == std::string_view::npos ? text.size() : lf;
  line = text.substr(pos, end - pos);
  if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Without a final line feed, the last line runs to the end of the text and pos jumps to the end.
  pos = lf == std::string_view::npos ? text.size() : lf + 1;
  return true;
}

// Always at least one piece: "a,,b" gives "a", "", "b", and an empty line gives one empty piece.
void split_commas(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  size_t start = 0;
  while (true) {
    size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      out.push_back(line.substr(start));
      return;
    }
    out.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
}

std::string lower(std::string_view s) {
  std::string out(s);
  // Works byte by byte; the unsigned char parameter keeps bytes above 127 valid input for
  // std::tolower.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}
}  // namespace

std::string quoted_list(const std::vector<std::string>& pieces) {
  std::string out = "[";
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += ", ";
    out += '"' + pieces[i] + '"';
  }
  return out + "]";
}

ReachCsv parse_reach_csv(std::string_view text, const std::string& channel_id) {
  ReachCsv out;
  size_t pos = 0;
  std::string_view line;
  if (!next_line(text, pos, line)) {
    out.empty_text = true;
    return out;
  }
  std::vector<std::string_view> cells;
  split_commas(line, cells);
  // When a name repeats in the header, the later column wins, because every match overwrites the
  // earlier index.
  for (size_t i = 0; i < cells.size(); ++i) {
    out.header_pieces.emplace_back(cells[i]);
    std::string name = lower(core::trim_white_space(cells[i]));
    if (name == "video_id") out.columns.video_id = i;
    if (name == "shorts_feed_impressions") out.columns.impressions = i;
    if (name == "engaged_views" || name == "engaged_view") out.columns.engaged_views = i;
    if (name == "date") out.columns.date = i;
  }
  if (!out.columns.impressions) return out;

  const size_t impressions = *out.columns.impressions;
  // Missing columns fall back: video id and date read column 0, and engaged views read the
  // impressions column. So a header with no engaged column makes each row's engaged views equal
  // its impressions.
  const size_t video = out.columns.video_id.value_or(0);
  const size_t engaged = out.columns.engaged_views.value_or(impressions);
  const size_t date = out.columns.date.value_or(0);
  // A row needs more than `last` cells. With impressions in column 3, any row of three or fewer
  // cells is skipped.
  const size_t last = std::max({impressions, video, engaged, date});
  while (next_line(text, pos, line)) {
    split_commas(line, cells);
    if (cells.size() <= last) continue;
    std::string_view video_id = core::trim_white_space(cells[video]);
    int64_t shown = parse_count_text(core::trim_white_space(cells[impressions]));
    // A blank video id, or impressions that parse to 0 or less, drops the row.
    if (video_id.empty() || shown <= 0) continue;
    out.records.push_back({channel_id, std::string(video_id), shown,
                           parse_count_text(core::trim_white_space(cells[engaged])),
                           std::string(core::trim_white_space(cells[date]))});
  }
  return out;
}

}  // namespace commands::youtube_reporting
