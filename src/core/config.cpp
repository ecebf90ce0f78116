/*
 * Builds the service configuration once, on first use, from built-in origins that environment
 * variables can override. It is held in a slot guarded by a mutex, and tests may rebuild it. The
 * content security policy and the JSON handed to the page both come from that one configuration,
 * so an origin given as an override is also opened in the policy.
 */
#include "core/config.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace core {

namespace {
// Public half of the publisher's update signing key (two-line key text, base64-encoded once more);
// the secret half is kept outside the repository (scripts/release-signing).
constexpr const char* kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEJGNzIzNDlBMUQ5QjM1NUYKUldSZk5ac2RtalJ5djJMRWVheGo2T2t4NGlXYkpCV1NGMGdmdzg4QTEvVDJzZDJqK29lcHRoOUYK";

std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  if (v && *v) {
    std::string s(v);
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
  }
  return fallback;
}

std::unique_ptr<ServiceConfig>& slot() {
  static std::unique_ptr<ServiceConfig> s;
  return s;
}
std::mutex& slot_mutex() {
  static std::mutex m;
  return m;
}

ServiceConfig from_environment() {
  ServiceConfig c = builtin_service_config();
  c.backend = env_or("QUORVANTIS_BACKEND_URL", c.backend);
  c.auth = env_or("QUORVANTIS_AUTH_URL", c.auth);
  // Keys and the yt-dlp path are taken as they stand, without the slash trimming that origins get.
  if (const char* k = std::getenv("QUORVANTIS_AUTH_KEY"); k && *k) c.auth_key = k;
  c.youtube_web = env_or("QUORVANTIS_YOUTUBE_WEB_URL", c.youtube_web);
  // One override replaces the whole list of image hosts.
  if (const char* v = std::getenv("QUORVANTIS_YOUTUBE_IMAGE_URL"); v && *v)
    c.youtube_images = {env_or("QUORVANTIS_YOUTUBE_IMAGE_URL", "")};
  if (const char* v = std::getenv("QUORVANTIS_GOOGLE_OAUTH_URL"); v && *v) {
    // A single override points both the consent page and the token endpoint at one origin.
    c.google_oauth_consent = c.google_oauth_token = env_or("QUORVANTIS_GOOGLE_OAUTH_URL", "");
  }
  if (const char* v = std::getenv("QUORVANTIS_GOOGLE_API_URL"); v && *v) {
    // This override replaces all three API origins and the YouTube API host as well.
    c.google_apis = {env_or("QUORVANTIS_GOOGLE_API_URL", "")};
    c.youtube_api = c.google_apis.front();
  }
  c.update_url = env_or("QUORVANTIS_UPDATE_URL", c.update_url);
  if (const char* k = std::getenv("QUORVANTIS_UPDATE_PUBKEY"); k && *k) c.update_pubkey = k;
  if (const char* y = std::getenv("QUORVANTIS_YTDLP"); y && *y) c.ytdlp = y;
  // Only the exact value "null" turns audio output off; any other value is ignored.
  if (const char* a = std::getenv("QUORVANTIS_AUDIO_OUT"); a && std::string(a) == "null") c.audio_out_null = true;
  return c;
}

// Empty strings are dropped and repeats are kept once, so an override equal to a default origin is
// listed only once.
void append_unique(std::vector<std::string>& v, const std::string& s) {
  if (s.empty()) return;
  for (const auto& x : v)
    if (x == s) return;
  v.push_back(s);
}

std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}
}  // namespace

ServiceConfig builtin_service_config() {
  ServiceConfig c;
  c.website = "https://quorvantis.app";
  c.backend = "https://api.quorvantis.app";
  c.auth = "https://auth.quorvantis.app";
  // The service's public (anonymous) client key; it only identifies the project, it grants nothing.
  c.auth_key = "quorvantis-public-anon-key";
  c.elevenlabs = "https://api.elevenlabs.io";
  c.youtube_web = "https://www.youtube.com";
  c.youtube_images = {"https://i.ytimg.com", "https://yt3.ggpht.com", "https://img.youtube.com"};
  c.google_oauth_consent = "https://accounts.google.com";
  c.google_oauth_token = "https://oauth2.googleapis.com";
  c.google_apis = {"https://www.googleapis.com", "https://youtubeanalytics.googleapis.com",
                   "https://youtubereporting.googleapis.com"};
  c.youtube_api = "https://youtube.googleapis.com";
  c.font_files = "https://fonts.gstatic.com";
  c.update_url = c.website + "/updater.json";
  c.update_pubkey = kUpdatePublicKey;
  return c;
}

const ServiceConfig& service_config() {
  std::lock_guard lock(slot_mutex());
  // The reference stays valid until the next reload_service_config, which destroys this object.
  if (!slot()) slot() = std::make_unique<ServiceConfig>(from_environment());
  return *slot();
}

void reload_service_config() {
  std::lock_guard lock(slot_mutex());
  slot() = std::make_unique<ServiceConfig>(from_environment());
}

std::string content_security_policy() {
  const ServiceConfig& c = service_config();
  std::vector<std::string> img = {"'self'", "asset:", "https://asset.localhost", "data:"};
  for (const auto& h : c.youtube_images) append_unique(img, h);
  std::vector<std::string> connect = {"'self'", "asset:", "https://asset.localhost"};
  append_unique(connect, c.website);
  append_unique(connect, c.backend);
  append_unique(connect, c.elevenlabs);
  append_unique(connect, c.auth);
  // The page itself calls only the YouTube Data API among Google's hosts (the first of google_apis);
  // Analytics and Reporting are reached by the native commands alone.
  if (!c.google_apis.empty()) append_unique(connect, c.google_apis.front());
  append_unique(connect, c.youtube_api);
  // With the built-in values, connect-src lists nine sources: 'self', the two asset sources, the
  // website, the backend, ElevenLabs, auth, the first Google API origin and the YouTube API host.
  return fmt::format(
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src {}; "
      "media-src 'self' asset: https://asset.localhost blob:; connect-src {}; font-src 'self' data: {}",
      join(img), join(connect), c.font_files);
}

core::json page_config_json() {
  const ServiceConfig& c = service_config();
  // The page gets only these values. An empty google_apis list gives an empty googleApiUrl.
  return {{"websiteUrl", c.website},         {"backendUrl", c.backend},         {"authUrl", c.auth},
          {"authKey", c.auth_key},           {"youtubeWebUrl", c.youtube_web},
          {"youtubeImageUrls", c.youtube_images}, {"googleOauthUrl", c.google_oauth_consent},
          {"googleApiUrl", c.google_apis.empty() ? "" : c.google_apis.front()},
          {"updateUrl", c.update_url}};
}

}  // namespace core
