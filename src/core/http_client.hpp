#pragma once
// Outgoing HTTP over libcurl. The process-wide client (`http_client()`) carries the User-Agent
// "Quorvantis/1.0", a 30 s total time-out and keeps at most 10 idle connections per host for reuse;
// redirects are followed, the proxy comes from the environment (http_proxy, https_proxy, no_proxy), and
// an `Authorization` header never follows a redirect to another host or port. Nor does a request body:
// a redirect that would take one to another origin is not followed, the redirect itself is the answer.
// Callers may build their own.
//
// An answer's body is bounded (64 MiB unless the request says otherwise): a larger one fails the
// request. The body of an answer outside 200-299 is only ever quoted, so at most 64 KiB of it is kept
// and the rest is not read.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace core {

// The most a request accepts by default: far more than any JSON answer of the services used.
inline constexpr size_t kDefaultMaxBodyBytes = size_t{64} << 20;
// The most of an error answer's body that is kept.
inline constexpr size_t kMaxErrorBodyBytes = size_t{64} << 10;
// How long an outside call may take at most, unless its caller says otherwise.
inline constexpr std::chrono::milliseconds kDefaultTotalTimeout{30000};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // added to the client's defaults; a
                                                              // "User-Agent" here replaces the client's
  std::string body;
  std::optional<std::chrono::milliseconds> timeout;  // overrides the client's total time-out
  size_t max_body_bytes = kDefaultMaxBodyBytes;      // a larger body fails the request (0: no limit)
  std::optional<bool> follow_redirects;              // overrides the client's setting (false: a 3xx
                                                     // is the answer)
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, of the final answer
  std::string body;
  std::string effective_url;
  std::string header(const std::string& lower_name) const;
};

// One request seen in its two stages: did an answer (status line and headers) arrive, and did its
// whole body arrive. Callers that report the two differently use this; others use send().
struct HttpExchange {
  Result<HttpResponse> head;  // error: no answer (connection, TLS, time-out before the headers)
  Status body;                // error: the body did not arrive whole (meaningful when head.ok())
  // The head's error is the transport's: the request went out (or tried to) and no answer came. False
  // for a request refused before sending (a header value that cannot be sent, no libcurl).
  bool unanswered = false;
};

struct HttpClientOptions {
  std::string user_agent = "Quorvantis/1.0";
  std::chrono::milliseconds total_timeout = kDefaultTotalTimeout;  // 0 = none
  size_t max_idle_per_host = 10;
  bool follow_redirects = true;

  // libcurl's own defaults: no User-Agent of ours and no total time-out.
  static HttpClientOptions library_defaults();
};

class HttpClient {
 public:
  // Never fails; see create() for a client whose set-up is checked.
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Fails when libcurl cannot be set up for this client (no TLS support, no memory for shared state).
  static Result<std::unique_ptr<HttpClient>> create(HttpClientOptions options = {});

  // A transport failure (no connection, time-out, body too large) is an error; any HTTP status is a response.
  // A header value holding a control character other than a tab (CR, LF, NUL, ...) fails before
  // anything is sent; the text names the header, never its value.
  Result<HttpResponse> send(const HttpRequest& request) const;
  HttpExchange exchange(const HttpRequest& request) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  struct Impl;
  HttpClientOptions options_;
  std::unique_ptr<Impl> impl_;
};

// The start of a body for quoting in an error text: at most `max_chars` characters of it (invalid
// UTF-8 replaced), followed by "…" when it was cut.
std::string body_excerpt(std::string_view body, size_t max_chars = 500);

// Builds the process-wide client's settings. When that fails, writes "Failed to create HTTP client: {}"
// to the start-up log and returns a client with libcurl's defaults instead.
std::unique_ptr<HttpClient> build_http_client();

// The process-wide client, built by build_http_client() on first use (once, whatever the threads).
const HttpClient& http_client();

}  // namespace core
