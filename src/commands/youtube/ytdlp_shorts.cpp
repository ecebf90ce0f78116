/*
 * Lists a channel's Shorts by running yt-dlp on the channel's Shorts address with --flat-playlist
 * and --dump-json, then reads each JSON line of its output into a ChannelShort through
 * channel_short_from_ytdlp. fetch_shorts_via_ytdlp asks for one 1-based range of entries, while
 * get_top_shorts_by_views takes the first TOP_SHORTS_FETCH_LIMIT entries and ranks them by views.
 * Both resolve the yt-dlp path first. Both give one error when the run itself fails and another
 * when yt-dlp exits unsuccessfully.
 */
#include "commands/youtube/ytdlp_shorts.hpp"

#include <algorithm>

#include "commands/ytdlp/youtube_addresses.hpp"
#include "commands/ytdlp/ytdlp_json_fields.hpp"
#include "commands/ytdlp/ytdlp_runner.hpp"
#include "core/log.hpp"

namespace commands {

std::optional<ChannelShort> channel_short_from_ytdlp(const core::json& line) {
  auto id = ytdlp_string_field(line, "id");
  // A line without a non-empty id yields no Short, and map_listing drops it.
  if (!id || id->empty()) return std::nullopt;
  ChannelShort s;
  s.id = *id;
  s.title = ytdlp_string_field(line, "title").value_or("Unknown");
  // With no thumbnail in the line, the address is built from the video id.
  s.thumbnail = ytdlp_last_thumbnail(line).value_or(video_thumbnail_address(s.id));
  std::string date = ytdlp_string_field(line, "upload_date").value_or("");
  // An eight-character YYYYMMDD date becomes YYYY-MM-DDT00:00:00Z; any other length, including a
  // missing date read as "", passes through unchanged.
  s.published_at = date.size() == 8 ? date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) +
                                          "T00:00:00Z"
                                    : date;
  s.view_count = ytdlp_integer_field(line, "view_count").value_or(0);
  return s;
}

namespace {
std::vector<ChannelShort> map_listing(const YtdlpRun& run) {
  std::vector<ChannelShort> shorts;
  for (const auto& line : ytdlp_json_lines(run.stdout_text()))
    if (auto s = channel_short_from_ytdlp(line)) shorts.push_back(std::move(*s));
  return shorts;
}
}  // namespace

core::Result<std::vector<ChannelShort>> run_shorts_listing(const YtdlpCommand& cmd) {
  auto run = run_ytdlp(cmd);
  // run_ytdlp itself failed, as opposed to a yt-dlp run that finished unsuccessfully below.
  if (!run.ok()) {
    core::diag("[youtube] Failed to execute yt-dlp: {}", run.error());
    return core::err("Failed to execute yt-dlp: " + run.error());
  }
  if (!run->succeeded()) {
    std::string err = run->stderr_text();
    core::diag("[youtube] yt-dlp failed: {}", err);
    return core::err("yt-dlp failed: " + err);
  }
  return map_listing(*run);
}

core::Result<std::vector<ChannelShort>> fetch_shorts_via_ytdlp(const std::string& channel_id, uint32_t offset,
                                                               uint32_t limit) {
  auto path = resolve_ytdlp_path();
  if (!path.ok()) {
    core::diag("[youtube] ERROR: Failed to get yt-dlp path: {}", path.error());
    // The path error is handed back unchanged.
    return std::move(path).take_error();
  }
  std::string address = channel_shorts_address(channel_id);
  uint32_t first = offset + 1;  // unsigned sums wrap around, as the listing range always has
  // The range is 1-based and inclusive: offset 20 and limit 10 ask for entries 21 through 30.
  uint32_t last = offset + limit;
  core::diag("[youtube] Fetching channel shorts via yt-dlp (paginated):");
  core::diag("[youtube]   Channel ID: {}", channel_id);
  core::diag("[youtube]   Range: {} to {}", first, last);
  auto cmd = configure_ytdlp_command(*path);
  cmd.timeout = kYtdlpListingTimeout;
  // "--" ends the options, so the address is always read as a positional argument, never as an
  // option.
  cmd.arg_list({"--flat-playlist", "--dump-json", "--playlist-start", std::to_string(first), "--playlist-end",
                std::to_string(last), "--", address});
  QV_TRY(shorts, run_shorts_listing(cmd));
  core::diag("[youtube] yt-dlp found {} shorts (offset: {})", shorts.size(), offset);
  return shorts;
}

core::Result<std::vector<ChannelShort>> get_top_shorts_by_views(const std::string& channel_id, uint32_t count) {
  core::diag("[youtube] Fetching ALL shorts from channel {} to find top {} by views...", channel_id, count);
  auto path = resolve_ytdlp_path();
  if (!path.ok()) {
    core::diag("[youtube] ERROR: Failed to get yt-dlp path: {}", path.error());
    return std::move(path).take_error();
  }
  std::string address = channel_shorts_address(channel_id);
  core::diag("[youtube] Fetching channel shorts via yt-dlp:");
  core::diag("[youtube]   Channel ID: {}", channel_id);
  core::diag("[youtube]   URL: {}", address);
  core::diag("[youtube]   Limit: {}", TOP_SHORTS_FETCH_LIMIT);
  core::diag("[youtube]   yt-dlp path: {}", path->string());
  auto cmd = configure_ytdlp_command(*path);
  cmd.timeout = kYtdlpListingTimeout;
  cmd.arg_list({"--flat-playlist", "--dump-json", "--playlist-end", std::to_string(TOP_SHORTS_FETCH_LIMIT), "--",
                address});
  // Runs yt-dlp directly instead of through run_shorts_listing, so it can log the exit status, any
  // stderr even on success, and stdout on failure.
  auto run = run_ytdlp(cmd);
  if (!run.ok()) {
    core::diag("[youtube] Failed to execute yt-dlp: {}", run.error());
    return core::err("Failed to execute yt-dlp: " + run.error());
  }
  core::diag("[youtube] yt-dlp exit status: {}", run->exit_code);
  std::string err = run->stderr_text();
  if (!err.empty()) core::diag("[youtube] yt-dlp stderr: {}", err);
  if (!run->succeeded()) {
    core::diag("[youtube] yt-dlp stdout on failure: {}", run->stdout_text());
    return core::err("yt-dlp failed: " + err);
  }
  auto shorts = map_listing(*run);
  core::diag("[youtube] yt-dlp found {} shorts", shorts.size());
  core::diag("[youtube] Fetched {} total shorts, sorting by view count...", shorts.size());
  // Sorts by views, highest first; the stable sort keeps listing order among equal counts, and
  // only the first TOP_SHORTS_FETCH_LIMIT entries of the listing take part.
  std::stable_sort(shorts.begin(), shorts.end(),
                   [](const ChannelShort& a, const ChannelShort& b) { return a.view_count > b.view_count; });
  // A count of 0 leaves an empty list and skips the log below, which reports the top view count
  // and the rank of the last Short kept.
  if (shorts.size() > count) shorts.resize(count);
  if (!shorts.empty())
    core::diag("[youtube] Top video has {} views, #{} has {} views", shorts.front().view_count, shorts.size(),
               shorts.back().view_count);
  return shorts;
}

}  // namespace commands
