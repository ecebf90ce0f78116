#pragma once
// Conventions of every request to the maker's backend API: one configured origin (the built-in one or
// QUORVANTIS_BACKEND_URL), paths under "/api/", and the user's session token as a bearer token.
#include <string>
#include <string_view>
#include <utility>

namespace core {

// The backend's origin, scheme and host only, without a trailing slash.
std::string BACKEND_BASE_URL();

// BACKEND_BASE_URL() followed by `path_and_query` (which begins with "/api/").
std::string backend_url(std::string_view path_and_query);

// The header `Authorization: Bearer {token}`. The token is a secret: never log the pair.
std::pair<std::string, std::string> bearer_header(std::string_view token);

}  // namespace core
