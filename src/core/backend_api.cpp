#include "core/backend_api.hpp"

#include "core/config.hpp"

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

}  // namespace core
