/*
 * Reads typed fields out of yt-dlp's JSON objects. Every helper finds the key through one member
 * lookup that answers nothing for a non-object, so an array, null or number passed as the object
 * simply gives an absent field. A value of the wrong JSON type is also treated as absent.
 */
#include "commands/ytdlp/ytdlp_json_fields.hpp"

#include <limits>

namespace commands {

namespace {
const core::json* member(const core::json& obj, const char* key) {
  // A non-object gives nullptr instead of reaching find, so callers may pass any array element as
  // it is.
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}
}  // namespace

std::optional<std::string> ytdlp_string_field(const core::json& obj, const char* key) {
  const auto* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<int64_t> ytdlp_integer_field(const core::json& obj, const char* key) {
  const auto* v = member(obj, key);
  if (!v) return std::nullopt;
  // Unsigned values above INT64_MAX, such as 18446744073709551615, count as absent rather than
  // wrapping to a negative number.
  if (v->is_number_integer() && v->is_number_unsigned()) {
    auto u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  return std::nullopt;
}

std::optional<double> ytdlp_number_field(const core::json& obj, const char* key) {
  const auto* v = member(obj, key);
  // Integers pass this test too and are converted to double, so a duration of 42 reads as 42.0.
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<std::string> ytdlp_last_thumbnail(const core::json& obj) {
  const auto* thumbs = member(obj, "thumbnails");
  if (!thumbs || !thumbs->is_array() || thumbs->empty()) return std::nullopt;
  return ytdlp_string_field(thumbs->back(), "url");
}

}  // namespace commands
