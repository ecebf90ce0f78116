/*
 * Turns images into data URLs and keeps the avatar cache. Page images pass check_image_address and
 * are then fetched with redirects off and an image content type required. For an avatar,
 * channel_avatars is consulted first. On a miss, fetch_channel_avatar_url asks the backend for the
 * picture address, whose bytes are fetched without those two checks, encoded by image_data_url and
 * written back to the cache. fetch_channel_avatars_base64 runs the single-channel path for up to
 * six ids at once.
 */
#include "commands/youtube/channel_images.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "commands/youtube/channel_id.hpp"
#include "commands/youtube/youtube_records.hpp"
#include "commands/ytdlp/youtube_addresses.hpp"
#include "core/backend_api.hpp"
#include "core/base64.hpp"
#include "core/config.hpp"
#include "core/db_pool.hpp"
#include "core/http_client.hpp"
#include "core/http_reason.hpp"
#include "core/log.hpp"
#include "core/quota.hpp"
#include "core/side_by_side.hpp"
#include "core/url.hpp"

namespace commands {

std::string image_mime_type(std::string_view b) {
  auto starts = [&](std::string_view sig) { return b.size() >= sig.size() && b.substr(0, sig.size()) == sig; };
  // Signatures are checked in order against the leading bytes; anything unmatched, including empty
  // input, is labelled JPEG.
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts(std::string_view("\x89PNG\r\n\x1A\n", 8))) return "image/png";
  if (starts("RIFF")) return "image/webp";
  if (starts("GIF")) return "image/gif";
  return "image/jpeg";
}

std::string image_data_url(std::string_view bytes) {
  return fmt::format("data:{};base64,{}", image_mime_type(bytes), core::base64_encode(bytes));
}

core::Status check_image_address(std::string_view url) {
  // An address passes when it lies on any configured image origin; an empty origin list refuses
  // every address.
  for (const auto& origin : core::service_config().youtube_images)
    if (is_on_origin(url, origin)) return {};
  return core::err("only http(s) addresses on the YouTube image hosts are allowed");
}

namespace {
struct ImageFetch {
  const char* failed;       // "{failed}: {cause}", "{failed}: HTTP {status}"
  const char* read_failed;  // "{read_failed}: {cause}"
  bool page_address;        // an address from the page: no redirects, image answers only
};

// Transport failures, non-2xx statuses and, for page addresses, a non-image content type are all
// reported before the body is looked at, so an error status is named even when the body also
// failed to arrive.
core::Result<std::string> fetch_image_bytes(const std::string& url, const ImageFetch& how) {
  core::HttpRequest req;
  req.url = url;
  req.headers = {{"User-Agent", kBrowserUserAgent}};
  req.max_body_bytes = kMaxImageBytes;
  if (how.page_address) req.follow_redirects = false;  // a redirect could leave the allowed hosts
  core::HttpExchange x = core::http_client().exchange(req);
  if (!x.head.ok()) return std::move(x.head).context(how.failed).take_error();
  const core::HttpResponse& res = *x.head;
  if (res.status < 200 || res.status > 299)
    return core::err(fmt::format("{}: HTTP {}", how.failed, core::http_status_text(res.status)));
  if (how.page_address) {
    std::string type = res.header("content-type");
    // The first six characters are compared case-insensitively, so "Image/PNG" passes, while a
    // missing or shorter header fails.
    if (type.size() < 6 || !std::equal(type.begin(), type.begin() + 6, "image/",
                                       [](char a, char b) { return std::tolower(a) == b; }))
      return core::err(fmt::format("{}: not an image ({})", how.failed, type.empty() ? "no content type" : type));
  }
  if (!x.body.ok()) return std::move(x.body).context(how.read_failed).take_error();
  return res.body;
}
}  // namespace

core::Result<std::string> download_image_as_base64(const std::string& image_url) {
  if (image_url.empty()) return core::err("Image URL is required");
  core::diag("[youtube] download_image_as_base64 for: {}", image_url);
  QV_TRY_VOID(check_image_address(image_url).context("Failed to download image"));
  // The address is checked before any request is made; `true` marks it as a page address.
  QV_TRY(bytes, fetch_image_bytes(image_url, {"Failed to download image", "Failed to read image bytes", true}));
  return image_data_url(bytes);
}

core::Result<std::string> fetch_channel_avatar_url(const std::string& channel_id) {
  core::diag("[youtube] fetch_channel_avatar for: {}", channel_id);
  QV_TRY_VOID(check_channel_id(channel_id));
  // No session token is sent, and a transport failure keeps its cause under "Failed to fetch
  // channel".
  QV_TRY(answer, core::backend_get(
      core::backend_url("/api/youtube/channels?part=snippet&id=" + core::percent_encode(channel_id)), std::nullopt).context("Failed to fetch channel"));
  // Every later failure, from an error status to a reply without a thumbnail, collapses into this
  // one text.
  const core::Error not_found{"Could not fetch avatar"};
  if (!answer.success()) return not_found;
  auto reply = core::read_backend_record<YouTubeChannelPictureResponse>(answer);
  if (!reply.ok()) return not_found;
  // Quota is counted as soon as the reply decodes, even if it then lists no channel.
  core::add_quota_usage("youtube/channels (avatar)", 1);
  if (!reply->items || reply->items->empty()) return not_found;
  std::string url = best_thumbnail_url(reply->items->front().snippet.thumbnails);
  if (url.empty()) return not_found;
  return url;
}

core::RowRead<std::string> query_cached_avatar_url(const core::SqliteConnection& conn, const std::string& channel_id) {
  return core::query_single_value<std::string>(conn, "SELECT avatar_url FROM channel_avatars WHERE channel_id = ?",
                                               {channel_id});
}

core::Result<std::string> fetch_channel_avatar_base64(const std::string& channel_id) {
  core::diag("[youtube] fetch_channel_avatar_base64 for: {}", channel_id);
  QV_TRY_VOID(check_channel_id(channel_id));
  if (core::is_pool_initialized()) {
    // The connection goes back before the network work; a failure only skips the cache.
    if (auto conn = core::get_db_connection(); conn.ok()) {
      // The cache stores the whole data URL, so a hit needs no network at all; a failed query or a
      // missing row falls through to the fetch.
      auto cached = query_cached_avatar_url(**conn, channel_id);
      if (cached.ok() && cached->has_value()) {
        core::diag("[youtube] Avatar cache HIT for: {}", channel_id);
        return **cached;
      }
    }
  }
  core::diag("[youtube] Avatar cache MISS for: {}, fetching from API", channel_id);
  QV_TRY(picture_url, fetch_channel_avatar_url(channel_id));
  // The address came from the backend reply, so the page-address checks are not applied.
  QV_TRY(bytes, fetch_image_bytes(picture_url, {"Failed to download avatar", "Failed to read avatar bytes", false}));
  std::string data_url = image_data_url(bytes);
  if (core::is_pool_initialized()) {
    if (auto conn = core::get_db_connection(); conn.ok()) {
      // A failed write only means the next call fetches again.
      (void)(*conn)->execute(
          "INSERT OR REPLACE INTO channel_avatars (channel_id, avatar_url, cached_at) VALUES (?, ?, CURRENT_TIMESTAMP)",
          {channel_id, data_url});
    }
    core::diag("[youtube] Avatar cached for: {}", channel_id);
  }
  return data_url;
}

core::Result<std::map<std::string, std::string>> fetch_channel_avatars_base64(const std::vector<std::string>& channel_ids) {
  // The set drops duplicates and sorts the ids, and the cap counts unique ids: 60 entries with 10
  // repeats pass as 50.
  const std::set<std::string> unique(channel_ids.begin(), channel_ids.end());
  if (unique.size() > kMaxAvatarBatch) return core::err(fmt::format("At most {} channels per call", kMaxAvatarBatch));
  const std::vector<std::string> ids(unique.begin(), unique.end());
  std::map<std::string, std::string> found;
  std::mutex found_lock;
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The atomic post-increment hands each index to exactly one worker, and a worker stops once
    // the counter passes the end.
    for (size_t i = next++; i < ids.size(); i = next++) {
      auto answer = fetch_channel_avatar_base64(ids[i]);
      if (!answer.ok()) continue;
      // Only the map insert is locked, so the fetches themselves run in parallel; a channel whose
      // fetch fails is simply absent from the result.
      std::lock_guard lock(found_lock);
      found.emplace(ids[i], std::move(*answer));
    }
  };
  // as many lookups at once as a browser would send to one host
  constexpr size_t kAtOnce = 6;
  // The worker count is the smaller of 6 and the number of ids: 3 ids give 3 workers, 50 give 6.
  core::side_by_side(std::min(kAtOnce, ids.size()), [&](size_t) { work(); });
  return found;
}

}  // namespace commands
