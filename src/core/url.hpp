#pragma once
// Percent-encoding and decoding (RFC 3986 unreserved characters pass through).
#include <string>
#include <string_view>

namespace core {

std::string percent_encode(std::string_view s);
std::string percent_decode(std::string_view s);

}  // namespace core
