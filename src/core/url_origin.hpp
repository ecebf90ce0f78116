#pragma once
// The origin (scheme, host, port) of an absolute URL, for comparing where a request goes.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace core {

struct UrlOrigin {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 addresses in brackets
  int port = 0;        // the scheme's default port when the URL names none

  std::string text() const;  // "scheme://host:port"
  bool operator==(const UrlOrigin&) const = default;
};

// Fails for anything that is not an absolute URL of a scheme the HTTP client knows.
Result<UrlOrigin> url_origin(std::string_view url);

}  // namespace core
