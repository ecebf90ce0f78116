#pragma once
// One short text for the user when the maker's backend answers with a status outside 200..299,
// one mapper per relayed service family. A body is quoted by its first 500 characters at most
// (an answer may be any size).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// The member "error" of a body that is one JSON object, when that member is a string.
std::optional<std::string> error_member_text(std::string_view body);

// YouTube relay: the body's "error" text, else 401/429 texts, else "YouTube API error ({status}): {body}".
std::string backend_error_message(uint16_t status, std::string_view body);
// Ai33 relay: the body's "error" text, else 401/429 texts, else "Ai33 API error ({status}): {body}".
std::string ai33_error_message(uint16_t status, std::string_view body);
// Claude relay: the body is not inspected; 401 text, else "API error ({status}): {body}".
std::string claude_error_message(uint16_t status, std::string_view body);

inline constexpr const char* kSessionExpiredText = "Session expired - please log in again";

}  // namespace core
