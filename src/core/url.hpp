#pragma once
// Percent-encoding and decoding (RFC 3986 unreserved characters pass through).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

std::string percent_encode(std::string_view s);
std::string percent_decode(std::string_view s);
// application/x-www-form-urlencoded: one text, a blank as "+", other bytes outside
// A-Z a-z 0-9 "-" "." "_" "*" as %XX; and "name=value&..." of such texts, in the order given.
std::string form_encode(std::string_view s);
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields);

// An outside id percent-encoded as exactly one path segment; nothing for "", "." and "..", which the
// HTTP client would fold into the path and so reach another resource.
std::optional<std::string> path_segment(std::string_view id);

}  // namespace core
