#include "core/backend_api.hpp"

#include "core/config.hpp"
#include "core/http_client.hpp"
#include "core/unicode_text.hpp"

namespace core {

std::string BACKEND_BASE_URL() { return service_config().backend; }

std::string backend_url(std::string_view path_and_query) {
  std::string url = BACKEND_BASE_URL();
  url += path_and_query;
  return url;
}

std::pair<std::string, std::string> bearer_header(std::string_view token) {
  std::string value = "Bearer ";
  value += token;
  return {"Authorization", std::move(value)};
}

std::string BackendAnswer::error_body() const { return body_received.ok() ? to_valid_utf8(body) : std::string(); }

Result<BackendAnswer> backend_get(const std::string& url, std::optional<std::string_view> bearer_token) {
  HttpRequest req;
  req.url = url;
  if (bearer_token) req.headers.push_back(bearer_header(*bearer_token));
  HttpExchange x = http_client().exchange(req);
  if (!x.head.ok()) return std::move(x.head).take_error();
  BackendAnswer a;
  a.status = static_cast<uint16_t>(x.head->status);
  a.body = std::move(x.head->body);
  a.body_received = std::move(x.body);
  return a;
}

}  // namespace core
