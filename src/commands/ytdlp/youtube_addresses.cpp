/*
 * Builds YouTube page and thumbnail addresses from the configured origins, and decides whether an
 * outside address points at YouTube. Each builder joins a base from core::service_config() with a
 * percent-encoded path part. The origin checks parse both addresses with the curl URL parser
 * obtained from core::curl_library() and compare the lowercased scheme and host and the port.
 * is_youtube_address accepts the configured web origin first, then a fixed set of YouTube hosts,
 * so a configured base and the real site both pass.
 */
#include "commands/ytdlp/youtube_addresses.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "core/config.hpp"
#include "core/curl_library.hpp"
#include "core/url.hpp"

namespace commands {

std::string youtube_web_base() { return core::service_config().youtube_web; }

std::string youtube_thumbnail_base() {
  const auto& images = core::service_config().youtube_images;
  // An empty image origin list falls back to the public thumbnail host; otherwise only the first
  // configured origin is ever used.
  return images.empty() ? std::string("https://i.ytimg.com") : images.front();
}

bool is_youtube_video_id(std::string_view id) {
  // Exactly 11 characters, each tested against plain ASCII ranges, so the accepted set does not
  // depend on the locale.
  return id.size() == 11 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
         });
}

core::Status check_youtube_video_id(std::string_view id) {
  if (is_youtube_video_id(id)) return {};
  return core::err("Invalid video id: a YouTube video id is 11 letters, digits, \"_\" or \"-\"");
}

std::string watch_page_address(std::string_view video_id) {
  return youtube_web_base() + "/watch?v=" + core::percent_encode(video_id);
}

std::string channel_page_address(std::string_view channel_id) {
  return youtube_web_base() + "/channel/" + core::percent_encode(channel_id);
}

std::string channel_shorts_address(std::string_view channel_id) { return channel_page_address(channel_id) + "/shorts"; }

std::string handle_page_address(std::string_view handle) {
  // Only one leading "@" is removed and "/@" is always added back, so "@name" and "name" give the
  // same address.
  if (!handle.empty() && handle.front() == '@') handle.remove_prefix(1);
  return youtube_web_base() + "/@" + core::percent_encode(handle);
}

std::string video_thumbnail_address(std::string_view video_id) {
  return youtube_thumbnail_base() + "/vi/" + core::percent_encode(video_id) + "/hqdefault.jpg";
}

namespace {
struct Origin {
  std::string scheme, host, port;
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::optional<Origin> origin_of(std::string_view url) {
  auto lib = core::curl_library();
  if (!lib.ok()) return std::nullopt;  // fails closed: no address is taken as on an origin
  const core::CurlLibrary& curl = **lib;
  // The deleter frees the curl handle on every return path below, including the early refusals.
  std::unique_ptr<CURLU, decltype(curl.url_cleanup)> u(curl.url(), curl.url_cleanup);
  if (!u) return std::nullopt;
  std::string text(url);
  if (curl.url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart what, unsigned flags) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl.url_get(u.get(), what, &v, flags) != CURLUE_OK || !v) return std::nullopt;
    std::string s(v);
    curl.free(v);
    return s;
  };
  // Any user or password part makes the address unusable as an origin, whatever its host.
  if (part(CURLUPART_USER, 0) || part(CURLUPART_PASSWORD, 0)) return std::nullopt;
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  // Scheme and host are lowercased so case differences never decide a match; the port is compared
  // as text.
  Origin o{lower(*scheme), lower(*host), *port};
  if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
  return o;
}
}  // namespace

bool is_on_origin(std::string_view url, std::string_view origin) {
  // Only absolute addresses count: the parser would otherwise guess a scheme for "host/path".
  if (url.find("://") == std::string_view::npos) return false;
  auto a = origin_of(url);
  auto b = origin_of(origin);
  // Both sides must parse: an origin that fails to parse makes every address fail.
  return a && b && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

bool is_youtube_address(std::string_view url) {
  if (is_on_origin(url, youtube_web_base())) return true;
  if (url.find("://") == std::string_view::npos) return false;
  auto o = origin_of(url);
  // These three hosts must match exactly; in this branch the scheme may be http or https and the
  // port is not compared.
  return o && (o->host == "youtube.com" || o->host == "www.youtube.com" || o->host == "m.youtube.com");
}

}  // namespace commands
