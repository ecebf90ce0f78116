#include "common/fake_server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/base64.hpp"

namespace fakes {

using core::json;

namespace {
constexpr const char* kScriptedPath = "/__scripted";

// The request a worker thread is serving between its pre-routing and post-routing steps (httplib
// serves one request at a time per thread).
struct InFlight {
  bool record_after = false;
  std::string path;
  std::optional<ScriptedReply> script;
};
thread_local InFlight in_flight;

bool carries_body(const httplib::Request& req) {
  return req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE";
}

int socket_port(int fd, bool peer) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return -1;
}

// Ends the connection a request came on, before any byte of an answer: the frame's HTTP library
// does not hand out the socket, so it is found among the process's descriptors by its two ports.
void drop_connection(const httplib::Request& req) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(dir)) continue;
    if (socket_port(fd, false) == req.local_port && socket_port(fd, true) == req.remote_port) {
      shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  closedir(dir);
}

// Takes Brotli out of what the client accepts. Offered it, the library compresses every answer at
// Brotli's slowest quality: some 50 ms for a 20 KB answer, far more than a real service spends, which
// would make the fake the slowest part of every exchange it takes part in. Gzip stays on offer.
void offer_no_brotli(httplib::Request& req) {
  auto it = req.headers.find("Accept-Encoding");
  if (it == req.headers.end()) return;
  std::string kept;
  for (std::string_view rest = it->second; !rest.empty();) {
    std::string_view item = rest.substr(0, rest.find(','));
    rest.remove_prefix(std::min(rest.size(), item.size() + 1));
    std::string_view name = item.substr(0, item.find(';'));
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty() || name == "br") continue;
    if (!kept.empty()) kept += ", ";
    kept += item.substr(item.find_first_not_of(' '));
  }
  it->second = kept;
}
}  // namespace

FakeServer::FakeServer() {
  // A request's body is read only after the pre-routing step, so requests that carry one are recorded
  // once it has arrived: after the fake's own handler (post-routing), or, when a scripted reply
  // answers, in the frame's "/__scripted" handler to which the request is turned aside (so that the
  // fake's own handler does not run for it).
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    offer_no_brotli(const_cast<httplib::Request&>(req));
    if (req.path.rfind("/__control/", 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
    auto s = take_script(req);
    if (!s) {
      in_flight = InFlight{.record_after = true};
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (carries_body(req)) {
      in_flight = InFlight{.path = req.path, .script = std::move(s)};
      const_cast<httplib::Request&>(req).path = kScriptedPath;
      return httplib::Server::HandlerResponse::Unhandled;
    }
    record(req, req.path);
    play(*s, req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  auto scripted = [this](const httplib::Request& req, httplib::Response& res) {
    InFlight f = std::exchange(in_flight, InFlight{});
    if (!f.script) {
      res.status = 404;
      return;
    }
    record(req, f.path);
    play(*f.script, req, res);
  };
  server_.Post(kScriptedPath, scripted);
  server_.Put(kScriptedPath, scripted);
  server_.Patch(kScriptedPath, scripted);
  server_.Delete(kScriptedPath, scripted);
  server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    InFlight f = std::exchange(in_flight, InFlight{});
    if (f.record_after) record(req, req.path);
    if (on_reply_) on_reply_(req, res);
  });
  server_.Post("/__control/script", [this](const httplib::Request& req, httplib::Response& res) {
    json j = json::parse(req.body, nullptr, false);
    if (!j.is_object()) {
      res.status = 400;
      return;
    }
    ScriptedReply s;
    s.method = j.value("method", "");
    s.path = j.value("path", "");
    s.status = j.value("status", 200);
    s.body = j.contains("body") ? (j["body"].is_string() ? j["body"].get<std::string>() : j["body"].dump()) : "";
    if (j.contains("body_base64")) {
      auto bytes = core::base64_decode(j.value("body_base64", ""));
      if (!bytes) {
        res.status = 400;
        return;
      }
      s.body = *bytes;
    }
    s.drop = j.value("drop", false);
    s.content_type = j.value("content_type", "application/json");
    s.delay_ms = j.value("delay_ms", 0);
    s.drip_ms = j.value("drip_ms", 0);
    s.echo = j.value("echo", false);
    s.times = j.value("times", 1);
    script(std::move(s));
    res.set_content("{}", "application/json");
  });
  server_.Get("/__control/requests", [this](const httplib::Request&, httplib::Response& res) {
    json out = json::array();
    for (const auto& r : requests()) {
      json query = json::object();
      for (const auto& [k, v] : r.query_as_sent) query[k] = v;
      out.push_back({{"method", r.method},
                     {"path", r.path},
                     {"target", r.target},
                     {"raw_query", r.raw_query},
                     {"query", query},
                     {"headers", r.headers},
                     {"body", r.body},
                     {"body_base64", core::base64_encode(r.body)}});
    }
    res.set_content(out.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
  });
  server_.Post("/__control/reset", [this](const httplib::Request&, httplib::Response& res) {
    reset();
    res.set_content("{}", "application/json");
  });
}

FakeServer::~FakeServer() { stop(); }

int FakeServer::start(int port) {
  // The library listens with a backlog of 5: a burst of new connections (one request per connection,
  // dozens side by side) overflows it and the dropped ones wait a second for the client's SYN again,
  // which no real service makes them do. The listening socket gets the system's full backlog instead.
  socket_t listening = INVALID_SOCKET;
  server_.set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
  if (port_ <= 0) return port_;
  if (listening != INVALID_SOCKET) ::listen(listening, SOMAXCONN);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void FakeServer::stop() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void FakeServer::script(ScriptedReply reply) {
  std::lock_guard lock(mu_);
  scripts_.push_back(std::move(reply));
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeServer::reset() {
  std::lock_guard lock(mu_);
  requests_.clear();
  scripts_.clear();
}

void FakeServer::play(const ScriptedReply& s, const httplib::Request& req, httplib::Response& res) {
  if (s.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.delay_ms));
  if (s.drop) {
    drop_connection(req);
    res.status = 500;  // never arrives: the connection is gone
    return;
  }
  res.status = s.status;
  for (auto& [k, v] : s.headers) res.set_header(k, v);
  std::string body = s.reflect ? s.reflect(req) : s.echo ? s.body + req.body : s.body;
  if (s.drip_ms <= 0) {
    res.set_content(body, s.content_type);
    return;
  }
  // Ends when the body is out or the client has gone (a write to a closed connection fails).
  res.set_chunked_content_provider(s.content_type, [body = std::move(body), pause = std::chrono::milliseconds(s.drip_ms)](
                                                       size_t offset, httplib::DataSink& sink) {
    if (offset >= body.size()) {
      sink.done();
      return true;
    }
    std::this_thread::sleep_for(pause);
    return sink.is_writable() && sink.write(body.data() + offset, 1);
  });
}

void FakeServer::record(const httplib::Request& req, const std::string& path) {
  RecordedRequest r;
  r.method = req.method;
  r.path = path;
  r.target = req.target;
  if (auto q = req.target.find('?'); q != std::string::npos) r.raw_query = req.target.substr(q + 1);
  for (auto& [k, v] : req.params) r.query[k] = v;
  for (std::string_view rest = r.raw_query; !rest.empty();) {
    std::string_view pair = rest.substr(0, rest.find('&'));
    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    size_t eq = pair.find('=');
    std::string key(pair.substr(0, eq)), value(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    r.query_as_sent.emplace_back(httplib::detail::decode_url(key, true), httplib::detail::decode_url(value, true));
  }
  for (auto& [k, v] : req.headers) {
    std::string name = k;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    r.headers[name] = v;
  }
  r.body = req.body;
  std::lock_guard lock(mu_);
  requests_.push_back(std::move(r));
}

std::optional<ScriptedReply> FakeServer::take_script(const httplib::Request& req) {
  std::lock_guard lock(mu_);
  for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
    if (!it->method.empty() && it->method != req.method) continue;
    if (!it->path.empty() && it->path != req.path) continue;
    ScriptedReply s = *it;
    if (it->times > 0 && --it->times == 0) scripts_.erase(it);
    return s;
  }
  return std::nullopt;
}

int FakeServer::run_forever(int port) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  if (start(port) <= 0) {
    std::fprintf(stderr, "fake: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("Listening on %s\n", origin().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop_signals, &sig);
  stop();
  return 0;
}

int port_from_args(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--port") return std::atoi(argv[i + 1]);
  return 0;
}

}  // namespace fakes
