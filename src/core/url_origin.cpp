/*
 * Parses an absolute URL with libcurl's URL API, loaded through curl_library, and reduces it to
 * scheme, host and port. Scheme and host are lower-cased so that equal origins compare equal.
 */
#include "core/url_origin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "core/curl_library.hpp"

namespace core {

std::string UrlOrigin::text() const { return fmt::format("{}://{}:{}", scheme, host, port); }

Result<UrlOrigin> url_origin(std::string_view url) {
  QV_TRY(curl, curl_library());
  // The deleter frees the handle on every return path below.
  std::unique_ptr<CURLU, decltype(curl->url_cleanup)> h(curl->url(), curl->url_cleanup);
  if (!h) return err("out of memory");
  std::string text(url);
  if (CURLUcode rc = curl->url_set(h.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
    return err(fmt::format("not an absolute URL: {}", curl->url_strerror(rc)));
  auto part = [&](CURLUPart which, unsigned flags) -> std::string {
    char* out = nullptr;
    // A part libcurl cannot give comes back empty, which the check after the three reads turns
    // into an error.
    if (curl->url_get(h.get(), which, &out, flags) != CURLUE_OK || !out) return {};
    std::string s(out);
    curl->free(out);
    return s;
  };
  UrlOrigin o;
  o.scheme = part(CURLUPART_SCHEME, 0);
  o.host = part(CURLUPART_HOST, 0);
  std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (o.scheme.empty() || o.host.empty() || port.empty()) return err("not an absolute URL with a host");
  auto lower = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  };
  lower(o.scheme);
  lower(o.host);
  o.port = std::stoi(port);
  return o;
}

}  // namespace core
