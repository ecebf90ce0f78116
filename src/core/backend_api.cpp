/*
 * Builds requests to the configured backend, sends them and turns answer bodies into UTF-8 text.
 * URLs are the configured base with the caller's text appended. send_to_backend maps a failed
 * exchange to an error, adding the unreachable context when nothing answered. Otherwise it copies
 * the status, content type and body, keeping whether the body arrived whole. body_text then checks
 * or converts that body according to the content type's charset.
 */
#include "core/backend_api.hpp"

#include <fmt/format.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "core/config.hpp"
#include "core/unicode_text.hpp"

namespace core {

// The base is read from the service configuration on every call.
std::string BACKEND_BASE_URL() { return service_config().backend; }

std::string backend_url(std::string_view path_and_query) {
  std::string url = BACKEND_BASE_URL();
  // No separator is inserted, so the caller's text follows the base exactly.
  url += path_and_query;
  return url;
}

std::pair<std::string, std::string> bearer_header(std::string_view token) {
  std::string value = "Bearer ";
  value += token;
  return {"Authorization", std::move(value)};
}

// The body is empty when it did not arrive whole; otherwise invalid sequences are replaced.
std::string BackendAnswer::error_body() const { return body_received.ok() ? to_valid_utf8(body) : std::string(); }

namespace {
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return out;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Converts `bytes` from `charset` to UTF-8; absent for an unknown charset or an invalid sequence.
std::optional<std::string> convert_to_utf8(const std::string& bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  // iconv_open answers (iconv_t)-1 for a charset it does not know.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // iconv needs a non-const input pointer, hence the copy.
  std::string in = bytes;
  char* in_ptr = in.data();
  size_t in_left = in.size();
  char buffer[4096];
  bool valid = true;
  while (in_left > 0) {
    char* out_ptr = buffer;
    size_t out_left = sizeof buffer;
    size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(buffer, out_ptr - buffer);
    // E2BIG only means the 4096-byte buffer filled up. Its output is already appended, so the loop
    // runs again. Any other failure is an invalid or truncated sequence.
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      valid = false;
      break;
    }
  }
  iconv_close(cd);
  if (!valid) return std::nullopt;
  return out;
}

Result<BackendAnswer> send_to_backend(const HttpRequest& req) {
  HttpExchange x = http_client().exchange(req);
  if (!x.head.ok()) {
    // A request that got no answer at all gets kBackendUnreachableText put before its cause.
    if (x.unanswered) return std::move(x.head).context(kBackendUnreachableText).take_error();
    return std::move(x.head).take_error();
  }
  BackendAnswer a;
  a.status = static_cast<uint16_t>(x.head->status);
  a.content_type = x.head->header("content-type");
  a.body = std::move(x.head->body);
  // A body that broke off mid-transfer is kept along with its error rather than failing the call.
  a.body_received = std::move(x.body);
  return a;
}
}  // namespace

// Answers the first charset parameter, unquoted and lower-cased. For example, `text/html;
// Charset="ISO-8859-1"` gives "iso-8859-1". With no parameter the answer is empty.
std::string content_type_charset(std::string_view content_type) {
  size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    size_t end = rest.find(';');
    std::string_view param = trim_blanks(rest.substr(0, end));
    size_t eq = param.find('=');
    if (eq != std::string_view::npos && lower_ascii(trim_blanks(param.substr(0, eq))) == "charset") {
      std::string_view value = trim_blanks(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return lower_ascii(value);
    }
    // The search moves to the next ';' in the original text, or stops after the last parameter.
    pos = end == std::string_view::npos ? end : pos + 1 + end;
  }
  return {};
}

std::optional<std::string> BackendAnswer::body_text() const {
  if (!body_received.ok()) return std::nullopt;
  std::string charset = content_type_charset(content_type);
  // A missing charset is treated as UTF-8.
  if (charset.empty() || charset == "utf-8" || charset == "utf8") {
    // to_valid_utf8 replaces invalid sequences, so any difference means the body was not valid
    // UTF-8.
    if (to_valid_utf8(body) != body) return std::nullopt;
    return body;
  }
  return convert_to_utf8(body, charset);
}

Result<BackendAnswer> backend_get(const std::string& url, std::optional<std::string_view> bearer_token) {
  HttpRequest req;
  req.url = url;
  if (bearer_token) req.headers.push_back(bearer_header(*bearer_token));
  return send_to_backend(req);
}

HttpRequest backend_post_request(const std::string& url, std::optional<std::string_view> bearer_token,
                                 std::string json_body) {
  HttpRequest req;
  req.method = "POST";
  req.url = url;
  if (bearer_token) req.headers.push_back(bearer_header(*bearer_token));
  // The JSON content type is added on every POST, after any bearer header.
  req.headers.emplace_back("content-type", "application/json");
  req.body = std::move(json_body);
  return req;
}

Result<BackendAnswer> backend_post(const std::string& url, std::optional<std::string_view> bearer_token,
                                   std::string json_body, std::optional<std::chrono::milliseconds> timeout) {
  HttpRequest req = backend_post_request(url, bearer_token, std::move(json_body));
  req.timeout = timeout;
  return send_to_backend(req);
}

}  // namespace core
