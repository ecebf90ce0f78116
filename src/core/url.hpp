#pragma once
// Percent-encoding and decoding (RFC 3986 unreserved characters pass through).
#include <optional>
#include <string>
#include <string_view>

namespace core {

std::string percent_encode(std::string_view s);
std::string percent_decode(std::string_view s);

// An outside id percent-encoded as exactly one path segment; nothing for "", "." and "..", which the
// HTTP client would fold into the path and so reach another resource.
std::optional<std::string> path_segment(std::string_view id);

}  // namespace core
