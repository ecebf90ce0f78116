#pragma once
// Reading rules for the JSON objects that yt-dlp prints: a field of the wrong kind counts as absent.
#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace commands {

// The value when it is a JSON string.
std::optional<std::string> ytdlp_string_field(const core::json& obj, const char* key);
// The value when it is a JSON number written as an integer that fits a signed 64-bit integer.
std::optional<int64_t> ytdlp_integer_field(const core::json& obj, const char* key);
// Any JSON number, as a 64-bit float.
std::optional<double> ytdlp_number_field(const core::json& obj, const char* key);
// The "url" of the last element of a non-empty "thumbnails" array (no earlier element is tried).
std::optional<std::string> ytdlp_last_thumbnail(const core::json& obj);

}  // namespace commands
