/*
 * Fetches a channel's Shorts through the backend's YouTube relay in two stages. Search pages built
 * by shorts_search_url list the channel's short videos, then add_group_shorts asks
 * video_details_url for up to 50 ids at a time. It keeps, through channel_short_from_video, only
 * the items whose parsed duration lies in (0, 60] seconds. The Shorts gather in one vector passed
 * down by reference, and quota is recorded after each reply that parsed.
 */
#include "commands/youtube/shorts_via_api.hpp"

#include <algorithm>
#include <charconv>

#include "commands/youtube/relay_request.hpp"
#include "commands/ytdlp/youtube_addresses.hpp"
#include "core/log.hpp"
#include "core/quota.hpp"
#include "core/url.hpp"

namespace commands {

// Digits and dots gather into a pending number that the next letter closes; only H, M and S add to
// the total, and any other letter, including the P and T of "PT", discards it. Example
// "PT1M30.5S": 1 closed by M adds 60, and 30.5 closed by S adds 30.5, for 90.5. A day part, as in
// "P1DT2H", leaves no "PT" and gives 0.
double iso8601_duration_seconds_decimal(std::string_view text) {
  size_t start = text.find("PT");
  if (start == std::string_view::npos) return 0;
  double total = 0;
  std::string number;
  for (char c : text.substr(start)) {
    if ((c >= '0' && c <= '9') || c == '.') {
      number += c;
      continue;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number that does not parse whole, such as "1.2.3" or an empty one, counts as 0; digits
    // with no unit letter after them are never added.
    if (ec != std::errc() || end != number.data() + number.size()) value = 0;
    if (c == 'H') total += value * 3600;
    else if (c == 'M') total += value * 60;
    else if (c == 'S') total += value;
    number.clear();
  }
  return total;
}

std::optional<ChannelShort> channel_short_from_video(const YouTubeVideoItem& item) {
  double seconds = 0;
  if (item.content_details && item.content_details->duration)
    seconds = iso8601_duration_seconds_decimal(*item.content_details->duration);
  if (!(seconds > 0 && seconds <= SHORTS_MAX_DURATION_SECONDS)) return std::nullopt;
  ChannelShort s;
  s.id = item.id;
  if (item.snippet) {
    s.title = item.snippet->title;
    s.thumbnail = best_thumbnail_url(item.snippet->thumbnails);
    s.published_at = item.snippet->published_at.value_or("");
  } else {
    s.title = "Untitled";
    s.thumbnail = video_thumbnail_address(item.id);
  }
  // An absent or non-numeric view count becomes 0 through parse_count.
  s.view_count = item.statistics ? parse_count(item.statistics->view_count) : 0;
  return s;
}

std::string shorts_search_url(std::string_view channel_id, std::string_view order,
                              const std::optional<std::string>& page_token) {
  // Channel id, order and page token are percent-encoded; videoDuration=short only narrows the
  // search, and the 60-second cut is made later from each video's duration.
  std::string path = "/api/youtube/search?part=snippet&channelId=" + core::percent_encode(channel_id) +
                     "&type=video&order=" + core::percent_encode(order) + "&maxResults=50&videoDuration=short";
  if (page_token) path += "&pageToken=" + core::percent_encode(*page_token);
  return core::backend_url(path);
}

std::string video_details_url(const std::vector<std::string>& video_ids) {
  std::string joined;
  for (const auto& id : video_ids) {
    // Commas separate the ids and stay unencoded; an empty list yields an empty id value.
    if (!joined.empty()) joined += ',';
    joined += core::percent_encode(id);
  }
  return core::backend_url("/api/youtube/videos?part=snippet,statistics,contentDetails&id=" + joined);
}

namespace {
// The Shorts of one group of video ids; a status outside 200..299 only skips the group.
core::Status add_group_shorts(const std::vector<std::string>& ids, const std::string& token,
                              std::vector<ChannelShort>& out) {
  QV_TRY(answer, core::backend_get(video_details_url(ids), token).context("Videos request failed"));
  // Unlike a failed search, a bad status here only logs and skips this group, while a transport or
  // parse failure still ends the whole fetch.
  if (!answer.success()) {
    core::diag("[youtube] Videos API error: {}", answer.error_body());
    return {};
  }
  QV_TRY(videos, core::read_backend_record<YouTubeVideoListResponse>(answer)
      .context("Failed to parse videos response"));
  // Charged one unit per id asked for, not per item returned, and only once the reply parsed.
  core::add_quota_usage("youtube/videos", ids.size());
  if (videos.items)
    for (const auto& item : *videos.items)
      if (auto s = channel_short_from_video(item)) out.push_back(std::move(*s));
  return {};
}
}  // namespace

core::Result<std::vector<ChannelShort>> fetch_shorts_via_api(const std::string& channel_id, const std::string& token,
                                                             const std::string& order, uint32_t max) {
  core::diag("[youtube] Fetching shorts via API with order={}, max={}", order, max);
  // At least two pages, otherwise one per 50 wanted plus one: max 120 gives 3, max 10 gives 2.
  const uint32_t page_budget = std::max<uint32_t>(2, max / 50 + 1);
  std::vector<ChannelShort> collected;
  std::optional<std::string> page_token;
  uint32_t pages_done = 0;
  // Max 0 makes no request. The loop also ends on an empty page or a missing next-page token, and
  // pages_done grows only when another page follows.
  while (pages_done < page_budget && collected.size() < max) {
    QV_TRY(page, get_youtube_relay_record<YouTubeSearchResponse>(shorts_search_url(channel_id, order, page_token),
                                                                  token, "Search request failed",
                                                                  "Failed to parse search response"));
    core::add_quota_usage("youtube/search (videos)", 100);
    if (!page.items || page.items->empty()) break;
    std::vector<std::string> ids;
    for (const auto& item : *page.items)
      if (item.id.video_id) ids.push_back(*item.id.video_id);
    for (size_t at = 0; at < ids.size(); at += VIDEO_IDS_PER_REQUEST) {
      std::vector<std::string> group(ids.begin() + at,
                                     ids.begin() + std::min(ids.size(), at + VIDEO_IDS_PER_REQUEST));
      QV_TRY_VOID(add_group_shorts(group, token, collected));
    }
    if (!page.next_page_token) break;
    page_token = page.next_page_token;
    ++pages_done;
  }
  // A group can push past max, so the surplus from the last group is cut here.
  if (collected.size() > max) collected.resize(max);
  return collected;
}

}  // namespace commands
