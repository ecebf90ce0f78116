/*
 * Turns a channel address or video id into a yt-dlp run, and that run's JSON output into plain
 * records. Input is first made into a YouTube address through channel_videos_address,
 * channel_info_address or, after an id check, watch_page_address. yt-dlp is then started with "--"
 * before the address, and the ytdlp_*_field readers fill each record, using defaults for absent
 * fields. Channel info first asks for the channel's own record and, unless yt-dlp says the channel
 * does not exist, retries on its videos tab.
 */
#include "commands/ytdlp/ytdlp_listings.hpp"

#include <fmt/format.h>

#include <sstream>

#include "commands/ytdlp/youtube_addresses.hpp"
#include "commands/ytdlp/ytdlp_json_fields.hpp"
#include "commands/ytdlp/ytdlp_runner.hpp"
#include "core/log.hpp"

namespace commands {

using core::json;

namespace {
template <class T>
json optional_json(const std::optional<T>& v) {
  // An absent value becomes JSON null, so every key is always present in the to_json output.
  return v ? json(*v) : json(nullptr);
}

// Searching backwards from position 0 can only match at the very start of the string.
bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

core::Result<std::string> youtube_only(std::string address) {
  if (is_youtube_address(address)) return address;
  return core::err("Invalid channel address: expected a YouTube address, an @handle or a channel id");
}

std::string optional_count_text(const std::optional<int64_t>& n) {
  // Gives for example "Some(1200)" or "None" for the diagnostic line.
  return n ? fmt::format("Some({})", *n) : std::string("None");
}

// Whether yt-dlp's error says that YouTube has no such channel: its page answered 404, or it says the
// channel does not exist. Warnings are passed over: a missing thumbnail is a 404 of another address.
bool says_channel_missing(const YtdlpRun& run) {
  std::istringstream lines(run.stderr_text());
  for (std::string line; std::getline(lines, line);) {
    // Only lines yt-dlp marks as errors are searched; a 404 in a warning line is ignored.
    if (!starts_with(line, "ERROR:")) continue;
    if (line.find("HTTP Error 404") != std::string::npos || line.find("This channel does not exist") != std::string::npos)
      return true;
  }
  return false;
}

core::Error channel_not_found(const YtdlpRun& run) {
  core::diag("[ytdlp] No such channel: {}", run.stderr_text());
  return core::err(kYtdlpChannelNotFound);
}

core::Result<YtdlpRun> run_listing(const std::filesystem::path& program, std::initializer_list<std::string> args) {
  auto cmd = configure_ytdlp_command(program);
  // Listings set kYtdlpListingTimeout; the metadata run further down sets no timeout and keeps the
  // one a configured command starts with.
  cmd.timeout = kYtdlpListingTimeout;
  cmd.arg_list(args);
  return run_ytdlp(cmd);
}
}  // namespace

json YtdlpVideoEntry::to_json() const {
  json j = json::object();
  j["id"] = id;
  j["title"] = title;
  j["view_count"] = optional_json(view_count);
  j["duration"] = optional_json(duration);
  j["upload_date"] = optional_json(upload_date);
  j["thumbnail"] = optional_json(thumbnail);
  return j;
}

json YtdlpChannelInfo::to_json() const {
  json j = json::object();
  j["id"] = id;
  j["name"] = name;
  j["subscriber_count"] = optional_json(subscriber_count);
  j["thumbnail"] = optional_json(thumbnail);
  j["description"] = optional_json(description);
  return j;
}

json YtdlpVideoMetadata::to_json() const {
  json j = json::object();
  j["id"] = id;
  j["title"] = title;
  j["description"] = description;
  // Unlike the other records, these fields are written as plain values, with the defaults chosen
  // in ytdlp_get_video_metadata.
  j["view_count"] = view_count;
  j["like_count"] = optional_json(like_count);
  j["comment_count"] = optional_json(comment_count);
  j["duration"] = duration;
  j["upload_date"] = upload_date;
  j["channel_id"] = channel_id;
  j["channel"] = channel;
  j["tags"] = tags;
  j["thumbnail"] = thumbnail;
  return j;
}

core::Result<std::string> channel_videos_address(const std::string& channel_url) {
  // Cases are tried in order. An address already containing "/shorts" is only checked. "@x"
  // becomes the handle page plus "/shorts", and "UCabc" becomes base + "/channel/UCabc/shorts".
  // Anything else gets "/shorts" appended and must then be a YouTube address, so a bare "name" is
  // refused because it has no "://".
  if (channel_url.find("/shorts") != std::string::npos) return youtube_only(channel_url);
  if (starts_with(channel_url, "@")) return handle_page_address(channel_url) + "/shorts";
  if (starts_with(channel_url, "UC")) return channel_shorts_address(channel_url);
  return youtube_only(channel_url + "/shorts");
}

core::Result<std::string> channel_info_address(const std::string& channel_url) {
  // Anything starting with "http" must be a YouTube address; "UC" prefixes are channel ids; every
  // other text, including "" and a bare "name", is treated as a handle, giving base + "/@name".
  if (starts_with(channel_url, "http")) return youtube_only(channel_url);
  if (channel_url.empty() || starts_with(channel_url, "@")) return handle_page_address(channel_url);
  if (starts_with(channel_url, "UC")) return channel_page_address(channel_url);
  return handle_page_address(channel_url);
}

core::Result<std::vector<YtdlpVideoEntry>> ytdlp_get_channel_videos(const std::string& channel_url,
                                                                    std::optional<uint32_t> max_results) {
  QV_TRY(program, resolve_ytdlp_path());
  QV_TRY(address, channel_videos_address(channel_url));
  core::diag("[ytdlp] Fetching channel videos from: {}", address);
  uint32_t count = max_results.value_or(CHANNEL_VIDEOS_DEFAULT_MAX);
  // "--" ends yt-dlp's options, so an address beginning with "-" is still read as an address.
  QV_TRY(run, run_listing(program, {"--flat-playlist", "--dump-json", "--playlist-end", std::to_string(count), "--",
                                   address}).context("Failed to run yt-dlp"));
  if (!run.succeeded()) return core::err("yt-dlp failed: " + run.stderr_text());
  std::vector<YtdlpVideoEntry> entries;
  for (const auto& line : ytdlp_json_lines(run.stdout_text())) {
    auto id = ytdlp_string_field(line, "id");
    // Entries without a string id, or with an empty one, are skipped; a missing title becomes
    // "Unknown".
    if (!id || id->empty()) continue;
    entries.push_back({*id, ytdlp_string_field(line, "title").value_or("Unknown"),
                       ytdlp_integer_field(line, "view_count"), ytdlp_number_field(line, "duration"),
                       ytdlp_string_field(line, "upload_date"), ytdlp_last_thumbnail(line)});
  }
  core::diag("[ytdlp] Found {} videos", entries.size());
  return entries;
}

core::Result<YtdlpChannelInfo> ytdlp_get_channel_info(const std::string& channel_url) {
  QV_TRY(program, resolve_ytdlp_path());
  QV_TRY(address, channel_info_address(channel_url));
  core::diag("[ytdlp] Fetching channel info from: {}", address);

  // Zero playlist items with a flat playlist asks for the channel's own record without listing its
  // videos.
  QV_TRY(first, run_listing(program, {"--dump-json", "--playlist-items", "0", "--flat-playlist", "--", address})
      .context("Failed to run yt-dlp"));
  if (first.succeeded()) {
    auto v = ytdlp_first_line_json(first.stdout_text());
    if (!v) return core::err("Failed to parse channel info from yt-dlp output");
    YtdlpChannelInfo info;
    // Fallbacks are used in order: the id is channel_id, then id, then ""; the name is channel,
    // then uploader, then title, then "Unknown Channel".
    info.id = ytdlp_string_field(*v, "channel_id").value_or(ytdlp_string_field(*v, "id").value_or(""));
    info.name = ytdlp_string_field(*v, "channel")
                    .value_or(ytdlp_string_field(*v, "uploader")
                                  .value_or(ytdlp_string_field(*v, "title").value_or("Unknown Channel")));
    info.subscriber_count = ytdlp_integer_field(*v, "channel_follower_count");
    // channel_follower_count is preferred; subscriber_count is read only when it is absent.
    if (!info.subscriber_count) info.subscriber_count = ytdlp_integer_field(*v, "subscriber_count");
    info.thumbnail = ytdlp_last_thumbnail(*v);
    info.description = ytdlp_string_field(*v, "description");
    core::diag("[ytdlp] Got channel info: {} ({}) - {} subs", info.name, info.id,
               optional_count_text(info.subscriber_count));
    return info;
  }

  // the channel's other pages are missing as well
  if (says_channel_missing(first)) return channel_not_found(first);
  core::diag("[ytdlp] First method failed, trying alternative...");
  std::string alternative = address;
  // Only an address without "/shorts" or "/videos" is changed: trailing slashes are stripped and
  // "/videos" is added, so ".../@x/" becomes ".../@x/videos".
  if (address.find("/shorts") == std::string::npos && address.find("/videos") == std::string::npos) {
    while (!alternative.empty() && alternative.back() == '/') alternative.pop_back();
    alternative += "/videos";
  }
  // This run reads the first video's record, and only its channel id and name are used, so
  // thumbnail, description and subscriber count stay empty.
  QV_TRY(second, run_listing(program, {"--dump-json", "--playlist-items", "1", "--flat-playlist", "--", alternative})
      .context("Failed to run yt-dlp"));
  if (!second.succeeded()) {
    if (says_channel_missing(second)) return channel_not_found(second);
    return core::err("yt-dlp failed to get channel info: " + second.stderr_text());
  }
  auto v = ytdlp_first_line_json(second.stdout_text());
  if (!v) return core::err("Failed to extract channel info from videos");
  YtdlpChannelInfo info;
  info.id = ytdlp_string_field(*v, "channel_id").value_or("");
  info.name = ytdlp_string_field(*v, "channel").value_or(ytdlp_string_field(*v, "uploader").value_or("Unknown Channel"));
  core::diag("[ytdlp] Got channel info via video: {} ({})", info.name, info.id);
  return info;
}

core::Result<YtdlpVideoMetadata> ytdlp_get_video_metadata(const std::string& video_id) {
  // The id check comes first, so only an 11-character id can reach the address and the command
  // line.
  QV_TRY_VOID(check_youtube_video_id(video_id));
  QV_TRY(program, resolve_ytdlp_path());
  std::string address = watch_page_address(video_id);
  core::diag("[ytdlp] Fetching metadata for: {}", video_id);
  auto cmd = configure_ytdlp_command(program);
  cmd.arg_list({"--dump-json", "--no-download", "--", address});
  QV_TRY(run, run_ytdlp(cmd).context("Failed to run yt-dlp"));
  if (!run.succeeded()) return core::err("yt-dlp failed: " + run.stderr_text());
  json v;
  // The whole output is parsed as one JSON value; a parse failure becomes an error that carries
  // the parser's message.
  try {
    v = json::parse(run.stdout_text());
  } catch (const json::exception& e) {
    return core::err(std::string("Failed to parse yt-dlp output: ") + e.what());
  }
  YtdlpVideoMetadata m;
  // Absent strings default to the requested id, "Unknown" or ""; absent counts and the duration
  // default to 0.
  m.id = ytdlp_string_field(v, "id").value_or(video_id);
  m.title = ytdlp_string_field(v, "title").value_or("Unknown");
  m.description = ytdlp_string_field(v, "description").value_or("");
  m.view_count = ytdlp_integer_field(v, "view_count").value_or(0);
  m.like_count = ytdlp_integer_field(v, "like_count");
  m.comment_count = ytdlp_integer_field(v, "comment_count");
  m.duration = ytdlp_number_field(v, "duration").value_or(0);
  m.upload_date = ytdlp_string_field(v, "upload_date").value_or("");
  m.channel_id = ytdlp_string_field(v, "channel_id").value_or("");
  m.channel = ytdlp_string_field(v, "channel").value_or("");
  m.thumbnail = ytdlp_string_field(v, "thumbnail").value_or("");
  // Tags are kept only when "tags" is an array, and non-string elements are skipped.
  if (v.is_object())
    if (auto tags = v.find("tags"); tags != v.end() && tags->is_array())
      for (const auto& t : *tags)
        if (t.is_string()) m.tags.push_back(t.get<std::string>());
  return m;
}

}  // namespace commands
