#pragma once
// The window's pages come from one custom scheme with a fixed host, so their origin is the same at
// every start and the web view's local storage survives restarts.
#include <string_view>

namespace shell {

inline constexpr const char* kAppScheme = "quorvantis-app";
inline constexpr const char* kAppHost = "localhost";
inline constexpr const char* kAppOrigin = "quorvantis-app://localhost";
// The window's `url` "index.html" under that origin.
inline constexpr const char* kAppStartUri = "quorvantis-app://localhost/index.html";

// Whether `uri` belongs to the application's own origin (scheme and host exactly, no port or user part).
bool is_app_uri(std::string_view uri);

}  // namespace shell
