#pragma once
// Outgoing HTTP over libcurl. The process-wide client (`http_client()`) carries the User-Agent
// "Quorvantis/1.0", a 30 s total time-out and reuses connections; callers may build their own.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace core {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // added to the client's defaults
  std::string body;
  std::optional<std::chrono::milliseconds> timeout;  // overrides the client's total time-out
  size_t max_body_bytes = 0;                         // 0 = no limit; larger answers fail
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names
  std::string body;
  std::string effective_url;
  std::string header(const std::string& lower_name) const;
};

struct HttpClientOptions {
  std::string user_agent = "Quorvantis/1.0";
  std::chrono::milliseconds total_timeout{30000};
  long max_idle_per_host = 10;
  bool follow_redirects = true;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // A transport failure (no connection, time-out, too large) is an error; any HTTP status is a response.
  Result<HttpResponse> send(const HttpRequest& request) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  struct Impl;
  HttpClientOptions options_;
  std::unique_ptr<Impl> impl_;
};

// The process-wide client, built on first use.
const HttpClient& http_client();

}  // namespace core
