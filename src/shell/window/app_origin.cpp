#include "shell/window/app_origin.hpp"

namespace shell {

bool is_app_uri(std::string_view uri) {
  std::string_view origin = kAppOrigin;
  if (uri.substr(0, origin.size()) != origin) return false;
  // The origin must end here: "quorvantis-app://localhost.example/" or "...localhost:8080/" is another one.
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace shell
