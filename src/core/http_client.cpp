#include "core/http_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

#include "core/curl_library.hpp"
#include "core/startup_log.hpp"
#include "core/unicode_text.hpp"
#include "core/url_origin.hpp"

namespace core {

std::string HttpResponse::header(const std::string& lower_name) const {
  for (const auto& [k, v] : headers)
    if (k == lower_name) return v;
  return {};
}

HttpClientOptions HttpClientOptions::library_defaults() {
  HttpClientOptions o;
  o.user_agent.clear();
  o.total_timeout = std::chrono::milliseconds{0};
  return o;
}

namespace {
// Idle easy handles kept over all origins at most; each handle keeps at most one connection.
constexpr size_t kMaxIdleHandlesTotal = 64;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return s;
}

// A header value may hold visible characters, blanks and tabs only: libcurl would send a CR or LF
// through as a new header line (or cut the value at a NUL), so such a value is refused before sending.
bool is_header_value_char(unsigned char ch) { return ch == '\t' || (ch >= 0x20 && ch != 0x7F); }

bool is_followed_redirect(long status) { return status >= 300 && status < 400 && status != 304; }

// What arrived of one transfer: headers of the latest answer and its body.
struct Collector {
  bool follow_redirects = true;
  std::string body;
  size_t limit = 0;
  size_t expected = 0;            // the final answer's stated length, when its body is not encoded
  bool too_large = false;
  bool error_body_cut = false;  // an error answer's body was cut at kMaxErrorBodyBytes
  bool carries_body = false;     // the request sends a body, which a redirect may carry along
  std::string current_url;       // where the latest answer came from
  std::string location;
  bool redirect_stopped = false;  // a redirect that would take the body to another origin
  long status = 0;
  bool has_location = false;
  bool final_head_done = false;  // the final answer's headers are complete (a redirect is not final)
  std::vector<std::pair<std::string, std::string>> headers;
};

// `location` resolved against `base` (it may be relative); empty when it cannot be.
std::string resolve_location(const std::string& base, const std::string& location) {
  auto lib = curl_library();
  if (!lib.ok()) return {};
  const CurlLibrary& curl = **lib;
  CURLU* u = curl.url();
  if (!u) return {};
  std::string out;
  char* text = nullptr;
  if (curl.url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl.url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
      curl.url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    out = text;
  }
  curl.free(text);
  curl.url_cleanup(u);
  return out;
}

bool same_origin(const std::string& a, const std::string& b) {
  auto oa = url_origin(a), ob = url_origin(b);
  return oa.ok() && ob.ok() && *oa == *ob;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Collector*>(user);
  size_t len = size * n;
  if (c->status < 200 || c->status > 299) {
    // Only quoted in a message: the start is enough, and the rest is not worth reading.
    if (c->body.size() + len > kMaxErrorBodyBytes) {
      c->body.append(data, kMaxErrorBodyBytes - c->body.size());
      c->error_body_cut = true;
      return 0;
    }
  }
  if (c->limit && c->body.size() + len > c->limit) {
    c->too_large = true;
    return 0;
  }
  // The body grows to what arrives, and never past the bound: a body at the bound costs its size, not
  // the next doubling. A stated length is room taken at once (room that is never written costs nothing).
  const size_t needed = c->body.size() + len;
  if (needed > c->body.capacity()) {
    size_t room = std::max(needed, 2 * c->body.capacity());
    if (c->limit) room = std::min(std::max(room, c->expected), c->limit);
    c->body.reserve(room);
  }
  c->body.append(data, len);
  return len;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Collector*>(user);
  std::string_view line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer (after a redirect or a 1xx) starts its own header list.
    c->headers.clear();
    c->has_location = false;
    c->final_head_done = false;
    auto sp = line.find(' ');
    c->status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    bool redirect_followed = c->follow_redirects && c->has_location && is_followed_redirect(c->status);
    if (redirect_followed && c->carries_body) {
      // A request body holds secrets (a client secret, a token, a prompt): it never goes to another
      // origin. Such a redirect is the answer, as if redirects were not followed.
      std::string target = resolve_location(c->current_url, c->location);
      if (target.empty() || !same_origin(target, c->current_url)) {
        c->redirect_stopped = true;
        c->final_head_done = true;
        return 0;  // stops the transfer here
      }
      c->current_url = std::move(target);
    }
    c->final_head_done = c->status >= 200 && !redirect_followed;
    c->expected = 0;
    if (c->final_head_done && c->status >= 200 && c->status <= 299) {
      bool encoded = false;
      uint64_t stated = 0;
      for (const auto& [name, value] : c->headers) {
        if (name == "content-encoding" && value != "identity") encoded = true;
        if (name == "content-length") stated = std::strtoull(value.c_str(), nullptr, 10);
      }
      if (!encoded) c->expected = static_cast<size_t>(stated);
    }
    return line.size();
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  std::string name = lower(std::string(line.substr(0, colon)));
  std::string value(line.substr(colon + 1));
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
  if (name == "location") {
    c->has_location = true;
    c->location = value;
  }
  c->headers.emplace_back(std::move(name), std::move(value));
  return line.size();
}

std::string origin_key(const std::string& url) {
  auto o = url_origin(url);
  return o.ok() ? o->text() : std::string();
}
}  // namespace

// Connection reuse: a pool of easy handles per origin, each holding at most its last connection, so
// that the idle connections per host are bounded by the handles kept for it. (libcurl's shared
// connection cache is not safe across concurrent threads, so connections are not shared that way.)
// DNS answers and TLS sessions are shared between all handles.
struct HttpClient::Impl {
  const CurlLibrary* curl = nullptr;  // null when libcurl cannot be loaded
  CURLSH* share = nullptr;
  std::mutex share_locks[CURL_LOCK_DATA_LAST];
  std::mutex idle_mu;
  std::map<std::string, std::vector<CURL*>> idle;
  size_t idle_total = 0;

  ~Impl() {
    for (auto& [origin, handles] : idle)
      for (CURL* h : handles) curl->easy_cleanup(h);
    if (share) curl->share_cleanup(share);
  }

  CURL* take(const std::string& origin) {
    {
      std::lock_guard lock(idle_mu);
      auto it = idle.find(origin);
      if (it != idle.end() && !it->second.empty()) {
        CURL* h = it->second.back();
        it->second.pop_back();
        --idle_total;
        curl->easy_reset(h);  // keeps the handle's live connection
        return h;
      }
    }
    return curl->easy_init();
  }

  void give_back(CURL* h, const std::string& origin, size_t max_per_host) {
    if (!origin.empty()) {
      std::lock_guard lock(idle_mu);
      auto& handles = idle[origin];
      if (handles.size() < max_per_host && idle_total < kMaxIdleHandlesTotal) {
        handles.push_back(h);
        ++idle_total;
        return;
      }
    }
    curl->easy_cleanup(h);
  }
};

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  auto lib = curl_library();
  if (!lib.ok()) return;  // every request fails with the reason
  impl_->curl = *lib;
  impl_->share = impl_->curl->share_init();
  if (impl_->share) {
    impl_->curl->share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    impl_->curl->share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    impl_->curl->share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
    impl_->curl->share_setopt(impl_->share, CURLSHOPT_LOCKFUNC,
                              +[](CURL*, curl_lock_data d, curl_lock_access, void* u) {
                                static_cast<Impl*>(u)->share_locks[d].lock();
                              });
    impl_->curl->share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data d, void* u) {
      static_cast<Impl*>(u)->share_locks[d].unlock();
    });
  }
}

HttpClient::~HttpClient() = default;

Result<std::unique_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
  QV_TRY(curl, curl_library());
  const curl_version_info_data* info = curl->version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL)) return err("libcurl was built without TLS support");
  auto client = std::make_unique<HttpClient>(std::move(options));
  if (!client->impl_->share) return err("could not set up the shared DNS and TLS session cache");
  return client;
}

HttpExchange HttpClient::exchange(const HttpRequest& request) const {
  auto fail_head = [](std::string message) { return HttpExchange{err(std::move(message)), Status{}}; };
  // The value is never quoted in the text: it may be a secret (a bearer token).
  for (const auto& [name, value] : request.headers)
    if (!std::all_of(value.begin(), value.end(), [](char ch) { return is_header_value_char(static_cast<unsigned char>(ch)); }))
      return fail_head(fmt::format("builder error: the value of header `{}` holds a control character", name));
  // libcurl reads the address up to a NUL; one given by an answer (a download link) must not be cut short.
  if (!std::all_of(request.url.begin(), request.url.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c != 0x7F;
      }))
    return fail_head("builder error: the address holds a control character");
  if (!impl_->curl) return fail_head(curl_library().error());
  const CurlLibrary& curl = *impl_->curl;
  const std::string origin = origin_key(request.url);
  CURL* h = impl_->take(origin);
  if (!h) return fail_head("could not create an HTTP request");

  Collector col;
  col.follow_redirects = request.follow_redirects.value_or(options_.follow_redirects);
  col.limit = request.max_body_bytes;
  col.current_url = request.url;
  col.carries_body = !request.body.empty() || (request.method != "GET" && request.method != "HEAD");
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : request.headers) headers = curl.slist_append(headers, (k + ": " + v).c_str());
  // No "Expect: 100-continue" round trip for bodies.
  headers = curl.slist_append(headers, "Expect:");

  curl.easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") curl.easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl.easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }
  curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (!options_.user_agent.empty()) curl.easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
  auto timeout = request.timeout.value_or(options_.total_timeout);
  if (timeout.count() > 0) curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, col.follow_redirects ? 1L : 0L);
  curl.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // libcurl drops `Authorization` (custom header included) when a redirect leaves the first host,
  // port or scheme; it must stay that way.
  curl.easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
  curl.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &col);
  curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl.easy_setopt(h, CURLOPT_HEADERDATA, &col);
  if (impl_->share) curl.easy_setopt(h, CURLOPT_SHARE, impl_->share);

  CURLcode rc = curl.easy_perform(h);
  HttpResponse res;
  curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &res.status);
  char* eff = nullptr;
  curl.easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &eff);
  if (eff) res.effective_url = eff;
  curl.slist_free_all(headers);
  if (rc == CURLE_OK) {
    impl_->give_back(h, origin_key(res.effective_url), options_.max_idle_per_host);
  } else {
    curl.easy_cleanup(h);  // its connection may be half-used; never reuse it
  }

  std::string failure;
  if (col.too_large) {
    failure = fmt::format("the answer is larger than {} bytes", request.max_body_bytes);
  } else if (col.error_body_cut || col.redirect_stopped) {
    // The answer arrived; its body was cut, or the redirect not followed, on purpose.
  } else if (rc != CURLE_OK) {
    failure = curl.easy_strerror(rc);
  }
  if (!failure.empty() && !col.final_head_done) {
    HttpExchange unanswered = fail_head(std::move(failure));
    unanswered.unanswered = !col.too_large;
    return unanswered;
  }
  res.headers = std::move(col.headers);
  res.body = std::move(col.body);
  Status body_status = failure.empty() ? Status{} : Status{err(std::move(failure))};
  return HttpExchange{std::move(res), std::move(body_status)};
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  HttpExchange x = exchange(request);
  if (!x.head.ok()) return std::move(x.head).take_error();
  if (!x.body.ok()) return std::move(x.body).take_error();
  return std::move(x.head).value();
}

std::string body_excerpt(std::string_view body, size_t max_chars) {
  std::string text = to_valid_utf8(body);
  size_t pos = 0;
  for (size_t chars = 0; pos < text.size() && chars < max_chars; ++chars) next_code_point(text, pos);
  if (pos >= text.size()) return text;
  text.resize(pos);
  return text + "\u2026";
}

std::unique_ptr<HttpClient> build_http_client() {
  auto built = HttpClient::create(HttpClientOptions{});
  if (built.ok()) return std::move(built).value();
  core::append_startup_log(fmt::format("Failed to create HTTP client: {}", built.error()));
  return std::make_unique<HttpClient>(HttpClientOptions::library_defaults());
}

const HttpClient& http_client() {
  // Built once on first use and never destroyed: tasks may still be sending while the process exits.
  static const HttpClient* HTTP_CLIENT = build_http_client().release();
  return *HTTP_CLIENT;
}

}  // namespace core
