#pragma once
// What the analytics commands share: report and videos requests (form-encoded query pairs, the
// bearer header, one exchange through the process-wide client), the report record read by cell
// position, body excerpts for log lines, and the duration reader of the YouTube Data API.
#include <fmt/format.h>
#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/url.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_decode.hpp"
#include "core/result.hpp"

namespace commands::analytics {

using core::json;
using QueryPairs = std::vector<std::pair<std::string, std::string>>;
using Row = std::vector<json>;

// Form encoding: ASCII letters, digits and "*-._" stay, a blank becomes "+", every other byte "%XX";
// key=value pairs joined by "&", in the given order.
using core::form_encode;
inline std::string form_encode_pairs(const QueryPairs& pairs) { return core::form_urlencode(pairs); }

// Endpoints on the configured Google hosts.
std::string reports_endpoint();     // YouTube Analytics API v2 "/v2/reports"
std::string videos_endpoint();      // YouTube Data API v3 "/youtube/v3/videos"
std::string token_info_endpoint();  // OAuth 2.0 "/oauth2/v3/tokeninfo" on the API host

// "channel==" followed by the id.
inline std::string channel_selector(std::string_view channel_id) { return "channel==" + std::string(channel_id); }

inline bool is_success_status(long status) { return status >= 200 && status <= 299; }
// "403 Forbidden"; "<unknown status code>" as the phrase of an unregistered code.
std::string status_text(long status);

// An HTTP answer: its status and its body. `body` is the body read as text (invalid UTF-8 replaced),
// empty when the body did not arrive whole; bytes() is the body as received, for readers that take
// bytes. The body is held once: a second copy only when it is not valid UTF-8.
struct Answer {
  long status = 0;
  std::string body;
  std::optional<std::string> raw;  // the bytes as received, when they differ from `body`
  std::string_view bytes() const { return raw ? std::string_view(*raw) : std::string_view(body); }
  bool success() const { return is_success_status(status); }
  std::string status_text() const { return analytics::status_text(status); }
};

// GET endpoint?pairs with "Authorization: Bearer {token}" only. The error is the transport failure's
// description (no answer at all), which callers show as "Network error: {}". A token that cannot stand
// in a header value (a line break or another control character) is such a failure: the HTTP client
// refuses it before anything is sent. `timeout`, when given, shortens the client's own time-out.
// `max_body_bytes` bounds the answer's body as the HTTP client does (a larger one is a transport failure).
core::Result<Answer> get_with_token(const std::string& endpoint, const QueryPairs& pairs,
                                    const std::string& access_token,
                                    std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                    size_t max_body_bytes = core::kDefaultMaxBodyBytes);

// POST of form-encoded pairs (content type application/x-www-form-urlencoded), no Authorization.
core::Result<Answer> post_form(const std::string& endpoint, const QueryPairs& pairs);

// The report answer, read for its optional `rows` only (null or absent = no rows). A duplicated
// key, rows that are not lists, text after the JSON value, or an object that is no report at all
// (neither `rows`, `columnHeaders` nor the report `kind`, as `{"ok":true}`) make it unreadable.
struct AnalyticsResponse {
  std::vector<Row> rows;
  static core::Result<AnalyticsResponse> decode(const json& v);
};
core::Result<AnalyticsResponse> parse_analytics_response(std::string_view body);

// The first row, or a row without cells when there is none.
const Row& first_row(const AnalyticsResponse& report);

// Cell readings by position; a position past the end of the row is a missing cell.
// Integer: a JSON integer that fits a signed 64-bit integer; anything else 0.
int64_t integer_cell(const Row& row, size_t pos);
// Number: any JSON number as a 64-bit float; anything else 0.0.
double number_cell(const Row& row, size_t pos);
// Text: a JSON string; anything else nothing.
std::optional<std::string> text_cell(const Row& row, size_t pos);
// Integer reading of one JSON value.
int64_t integer_value(const json& v);

// The longest start of at most `max_bytes` bytes ending on a character boundary.
std::string excerpt_bytes(std::string_view body, size_t max_bytes);
// The first `max_chars` characters.
std::string excerpt_chars(std::string_view body, size_t max_chars);

// An ISO-8601 duration of the YouTube Data API ("PT1M5S") in seconds. Every leading "PT" is
// stripped; hours, minutes and seconds are summed; any other designator drops its number (days
// included), as do digits without a designator and fractions. Never fails; always whole seconds.
double iso8601_duration_seconds(std::string_view text);

// The name a fixed table gives `key` (exact match), else the key itself.
template <size_t N>
std::string label_or_key(const std::pair<const char*, const char*> (&table)[N], const std::string& key) {
  for (const auto& [k, label] : table)
    if (key == k) return label;
  return key;
}

// The 40-equals-sign rule that frames a command's log.
inline constexpr const char* kLogRule = "========================================";

}  // namespace commands::analytics
