/*
 * Turns a backend answer outside 200..299 into one line for the user. The YouTube and Ai33 mappers
 * give priority to a JSON "error" string member, then to fixed texts for 401 and 429, and
 * otherwise to a prefix for their family with the status text and an excerpt of the body.
 */
#include "core/backend_error_messages.hpp"

#include <fmt/format.h>
#include "core/json.hpp"

#include "core/http_client.hpp"
#include "core/http_reason.hpp"

namespace core {

std::optional<std::string> error_member_text(std::string_view body) {
  // Parsed without exceptions, so a body that is not JSON is not an object and falls through to
  // the status texts.
  auto v = core::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (!v.is_object()) return std::nullopt;
  auto it = v.find("error");
  if (it == v.end() || !it->is_string()) return std::nullopt;
  // The member is cut by body_excerpt too, so even a long "error" text stays short.
  return body_excerpt(it->get_ref<const std::string&>());
}

std::string backend_error_message(uint16_t status, std::string_view body) {
  if (auto text = error_member_text(body)) return *text;
  if (status == 401) return kSessionExpiredText;
  if (status == 429) return "Rate limited - too many requests";
  return fmt::format("YouTube API error ({}): {}", http_status_text(status), body_excerpt(body));
}

std::string ai33_error_message(uint16_t status, std::string_view body) {
  if (auto text = error_member_text(body)) return *text;
  if (status == 401) return kSessionExpiredText;
  if (status == 429) return "Rate limited - please try again later";
  return fmt::format("Ai33 API error ({}): {}", http_status_text(status), body_excerpt(body));
}

// This mapper never looks at an "error" member and has no 429 case, so a 429 gets the generic
// text.
std::string claude_error_message(uint16_t status, std::string_view body) {
  if (status == 401) return kSessionExpiredText;
  return fmt::format("API error ({}): {}", http_status_text(status), body_excerpt(body));
}

}  // namespace core
