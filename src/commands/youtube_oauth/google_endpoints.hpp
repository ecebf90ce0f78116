#pragma once
// Where the OAuth and Google API requests go: the built-in Google hosts, or the one origin that
// QUORVANTIS_GOOGLE_OAUTH_URL / QUORVANTIS_GOOGLE_API_URL name instead.
#include <string>
#include <utility>
#include <vector>

#include "core/http_client.hpp"

namespace commands::youtube_oauth {

enum class GoogleApi { Data, UserInfo, People, Reporting };

std::string consent_endpoint();  // ".../o/oauth2/v2/auth"
std::string token_endpoint();    // ".../token"
// The API's origin followed by `path` (which begins with "/").
std::string google_api_url(GoogleApi api, const std::string& path);
std::string google_api_origin(GoogleApi api);

// A GET of a Google API with the caller's access token ("Authorization: Bearer ..."); the query pairs
// are form-urlencoded in the order given.
core::HttpRequest google_api_get(GoogleApi api, const std::string& path,
                                 const std::vector<std::pair<std::string, std::string>>& query,
                                 const std::string& access_token);

// Google's published scope URLs: these never follow an override.
std::string google_scope(const char* name);

}  // namespace commands::youtube_oauth
