/*
 * Builds the OAuth consent and token endpoint addresses and the Google API URLs from the service
 * configuration. It also wraps an API GET with its query string and bearer token.
 */
#include "commands/youtube_oauth/google_endpoints.hpp"

#include "core/config.hpp"
#include "core/url.hpp"

namespace commands::youtube_oauth {

std::string consent_endpoint() { return core::service_config().google_oauth_consent + "/o/oauth2/v2/auth"; }

std::string token_endpoint() { return core::service_config().google_oauth_token + "/token"; }

std::string google_api_origin(GoogleApi api) {
  const auto& apis = core::service_config().google_apis;
  // An override replaces every Google API host with its one origin.
  if (apis != core::builtin_service_config().google_apis) return apis.empty() ? std::string() : apis.front();
  switch (api) {
    case GoogleApi::People:
      return "https://people.googleapis.com";
    case GoogleApi::Reporting:
      return "https://youtubereporting.googleapis.com";
    case GoogleApi::Data:
    case GoogleApi::UserInfo:
      break;
  }
  return "https://www.googleapis.com";
}

std::string google_api_url(GoogleApi api, const std::string& path) { return google_api_origin(api) + path; }

core::HttpRequest google_api_get(GoogleApi api, const std::string& path,
                                 const std::vector<std::pair<std::string, std::string>>& query,
                                 const std::string& access_token) {
  core::HttpRequest req;
  // With no query pairs no "?" is added, so the URL is exactly origin plus path.
  req.url = google_api_url(api, path) + (query.empty() ? "" : "?" + core::form_urlencode(query));
  req.headers = {{"Authorization", "Bearer " + access_token}};
  return req;
}

std::string google_scope(const char* name) { return std::string("https://www.googleapis.com/auth/") + name; }

}  // namespace commands::youtube_oauth
