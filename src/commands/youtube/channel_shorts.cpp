/*
 * Picks the source for each Shorts order. "oldest" is a reversed yt-dlp listing. "latest" tries
 * yt-dlp and, on the first page only, falls back to the backend relay. "popular" prefers the
 * relay's view-count order and falls back to sorting a 200-entry yt-dlp listing.
 * get_channel_shorts checks the id, settles limit, offset, order and token, then dispatches.
 */
#include "commands/youtube/channel_shorts.hpp"

#include <algorithm>

#include "commands/youtube/channel_id.hpp"
#include "commands/youtube/shorts_via_api.hpp"
#include "commands/youtube/ytdlp_shorts.hpp"
#include "commands/ytdlp/youtube_addresses.hpp"
#include "commands/ytdlp/ytdlp_runner.hpp"
#include "core/log.hpp"

namespace commands {

namespace {
using Shorts = std::vector<ChannelShort>;

core::Result<Shorts> latest_order(const std::string& id, const std::optional<std::string>& token, uint32_t offset,
                                  uint32_t limit) {
  auto page = fetch_shorts_via_ytdlp(id, offset, limit);
  if (page.ok()) {
    core::diag("[youtube] Successfully fetched {} shorts via yt-dlp (offset: {})", page->size(), offset);
    return page;
  }
  core::diag("[youtube] yt-dlp failed: {}", page.error());
  // Later pages and calls without a token get no fallback, so they fail with the yt-dlp error.
  if (offset != 0 || !token) return page;
  core::diag("[youtube] Trying YouTube API as fallback...");
  auto api = fetch_shorts_via_api(id, *token, "date", limit);
  if (api.ok()) {
    core::diag("[youtube] Successfully fetched {} shorts via API", api->size());
    return api;
  }
  // The command's error stays the yt-dlp text; the backend's only goes to the log.
  core::diag("[youtube] API also failed: {}", api.error());
  return page;
}

core::Result<Shorts> popular_order(const std::string& id, const std::optional<std::string>& token, uint32_t offset,
                                   uint32_t limit) {
  if (offset != 0) return Shorts{};  // the popular order has a single page
  if (token) {
    core::diag("[youtube] Fetching popular shorts via API (order=viewCount)...");
    auto api = fetch_shorts_via_api(id, *token, "viewCount", POPULAR_API_MAX);
    // An empty relay answer counts as a miss, just like a failure; a non-empty relay list is
    // returned without being cut to `limit`.
    if (api.ok() && !api->empty()) {
      core::diag("[youtube] Successfully fetched {} popular shorts via API", api->size());
      return api;
    }
    if (!api.ok()) core::diag("[youtube] API failed for popular: {}", api.error());
    else core::diag("[youtube] API returned 0 shorts (popular videos might not be Shorts), trying yt-dlp...");
  }
  core::diag("[youtube] Falling back to yt-dlp for popular sort (fetching 200 to sort)...");
  QV_TRY(shorts, fetch_shorts_via_ytdlp(id, 0, POPULAR_YTDLP_FETCH_LIMIT));
  // Most viewed comes first, and equal counts keep listing order. With limit 40, the 200 listed
  // entries are sorted and the first 40 kept.
  std::stable_sort(shorts.begin(), shorts.end(),
                   [](const ChannelShort& a, const ChannelShort& b) { return a.view_count > b.view_count; });
  if (shorts.size() > limit) shorts.resize(limit);
  core::diag("[youtube] Sorted {} videos by popularity via yt-dlp", shorts.size());
  return shorts;
}
}  // namespace

core::Result<Shorts> fetch_shorts_oldest_first(const std::string& channel_id, uint32_t offset, uint32_t limit) {
  auto path = resolve_ytdlp_path();
  if (!path.ok()) {
    core::diag("[youtube] ERROR: Failed to get yt-dlp path: {}", path.error());
    return std::move(path).take_error();
  }
  // yt-dlp counts playlist entries from 1, so offset 40 with limit 40 asks for entries 41 to 80.
  uint32_t first = offset + 1;  // unsigned sums wrap around
  uint32_t last = offset + limit;
  core::diag("[youtube] Fetching channel shorts (oldest first):");
  core::diag("[youtube]   Channel ID: {}", channel_id);
  core::diag("[youtube]   Range: {} to {} (reversed)", first, last);
  auto cmd = configure_ytdlp_command(*path);
  cmd.timeout = kYtdlpListingTimeout;
  cmd.arg_list({"--flat-playlist", "--dump-json", "--playlist-reverse", "--playlist-start", std::to_string(first),
                "--playlist-end", std::to_string(last), "--", channel_shorts_address(channel_id)});
  QV_TRY(shorts, run_shorts_listing(cmd));
  core::diag("[youtube] yt-dlp found {} shorts (oldest first, offset: {})", shorts.size(), offset);
  return shorts;
}

core::Result<Shorts> get_channel_shorts(const ChannelShortsRequest& r) {
  QV_TRY_VOID(check_channel_id(r.channel_id));
  // A requested limit is capped at 100, and an absent one becomes 40; for example, 500 becomes
  // 100.
  uint32_t limit = r.max_results ? std::min(*r.max_results, CHANNEL_SHORTS_MAX_LIMIT) : CHANNEL_SHORTS_DEFAULT_LIMIT;
  uint32_t offset = r.offset.value_or(0);
  std::string order = r.sort_by.value_or("latest");
  std::optional<std::string> token;
  // An empty token is treated as no token, so no relay call is attempted.
  if (r.auth_token && !r.auth_token->empty()) token = r.auth_token;

  if (order == "oldest") return fetch_shorts_oldest_first(r.channel_id, offset, limit);
  if (order == "popular") return popular_order(r.channel_id, token, offset, limit);
  // Any order other than "oldest" or "popular", including an absent one, is served as "latest".
  return latest_order(r.channel_id, token, offset, limit);
}

}  // namespace commands
