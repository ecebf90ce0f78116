#pragma once
// Conventions of every request to the maker's backend API: one configured origin (the built-in one or
// QUORVANTIS_BACKEND_URL), paths under "/api/", the user's session token as a bearer token, the
// process-wide HTTP client, and strict reading of its JSON replies.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "core/strict_json.hpp"

namespace core {

// The backend's origin, scheme and host only, without a trailing slash.
std::string BACKEND_BASE_URL();

// BACKEND_BASE_URL() followed by `path_and_query` (which begins with "/api/").
std::string backend_url(std::string_view path_and_query);

// The header `Authorization: Bearer {token}`. The token is a secret: never log the pair.
std::pair<std::string, std::string> bearer_header(std::string_view token);

// The head of the description of a request to the backend that no answer came back to, in words a
// user understands; the transport's own text follows it after ": ". The web side recognises it.
inline constexpr const char* kBackendUnreachableText = "Could not reach the Quorvantis service";

// What the HTTP client says of a body that arrived but is not the expected record.
inline constexpr const char* kDecodingErrorText = "error decoding response body";

// One answer of the backend: its status and its body, which may not have arrived whole.
struct BackendAnswer {
  uint16_t status = 0;
  std::string content_type;  // the "Content-Type" header as sent, empty when none
  std::string body;
  Status body_received;  // error: why the body did not arrive whole

  bool success() const { return status >= 200 && status <= 299; }
  // The body as text for an error mapper (invalid UTF-8 replaced); empty when it could not be read.
  std::string error_body() const;
  // The body decoded by the charset of its content type (UTF-8 when none is named), as UTF-8; absent
  // when it did not arrive whole, names an unknown charset or is not valid in its charset.
  std::optional<std::string> body_text() const;
};

// The charset a "Content-Type" value names ("text/plain; charset=\"latin1\"" -> "latin1"), lower-case;
// empty when it names none.
std::string content_type_charset(std::string_view content_type);

// GET through the process-wide client, with `Authorization: Bearer {token}` when a token is given and
// no other header of its own. Error: why no answer arrived; when none came back, kBackendUnreachableText,
// ": " and the client's description.
Result<BackendAnswer> backend_get(const std::string& url, std::optional<std::string_view> bearer_token);

// The POST that backend_post sends, with its headers in the order the backend expects:
// "Authorization" (when a token is given), then "content-type: application/json". The body is sent
// byte for byte as given.
HttpRequest backend_post_request(const std::string& url, std::optional<std::string_view> bearer_token,
                                 std::string json_body);

// POST of a JSON body through the process-wide client. `timeout` replaces the client's 30 s for this
// request only. Error: as backend_get's (a token that cannot stand in a header value fails here, before
// anything is sent, with the client's text alone).
Result<BackendAnswer> backend_post(const std::string& url, std::optional<std::string_view> bearer_token,
                                   std::string json_body,
                                   std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Reads a successful answer's body strictly into T (T::decode). Error: the receive failure's text, or
// kDecodingErrorText for a body that is not a valid record (the reader's own message is not shown).
template <class T>
Result<T> read_backend_record(const BackendAnswer& answer) {
  if (!answer.body_received.ok()) return err(answer.body_received.error());
  auto record = decode_json_strict<T>(answer.body);
  if (!record.ok()) return err(kDecodingErrorText);
  return record;
}

}  // namespace core
