#pragma once
// Standard base64 (RFC 4648 alphabet, with padding) and its URL-safe unpadded form, over libsodium.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace core {

std::string base64_encode(std::string_view bytes);
// Nothing when the text is not well-formed standard base64 (padding required, no blanks).
std::optional<std::string> base64_decode(std::string_view text);
// URL-safe alphabet ("-" and "_"), no "=" padding (RFC 4648 section 5; PKCE challenges, RFC 7636).
std::string base64url_encode(std::string_view bytes);
// The same, saying why a text is refused: "Invalid symbol 46, offset 3.", "Invalid padding",
// "Invalid last symbol 66, offset 3." (unused trailing bits not zero), "Invalid input length".
Result<std::string> base64_decode_or_reason(std::string_view text);

}  // namespace core
