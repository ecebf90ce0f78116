#include "shell/transport/serve_server.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "core/gated_http_server.hpp"
#include "core/log.hpp"
#include "core/strict_json.hpp"
#include "core/url.hpp"
#include "shell/assets/asset_provider.hpp"
#include "shell/events/event_hub.hpp"
#include "shell/invoke.hpp"

namespace shell {

namespace {
using core::json;

std::string new_token() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

std::string as_json_text(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// Sends a body without the server's on-the-fly compression: loopback gains nothing from it, and
// compressing a large answer costs far more than sending it. An empty body goes out as plain content
// ("Content-Length: 0"): the library takes a provider of size 0 for one of unknown length and asks it
// for more for ever.
void send_as_is(httplib::Response& res, std::string body, const char* content_type) {
  if (body.empty()) {
    res.set_content(std::string(), content_type);
    return;
  }
  auto shared = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(shared->size(), content_type,
                           [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, length);
                           });
}
void send_as_is(httplib::Response& res, std::string body, const std::string& content_type) {
  send_as_is(res, std::move(body), content_type.c_str());
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether a raw request head carries the token, as a call's bearer header or as the event stream's
// query parameter. It only decides which pool answers; every request is checked again in full.
bool head_carries_token(std::string_view head, const std::string& token) {
  size_t line_end = head.find('\n');
  std::string_view request_line = head.substr(0, line_end);
  if (size_t at = request_line.find("token="); at != std::string_view::npos) {
    std::string_view value = request_line.substr(at + 6, token.size());
    if (constant_time_equal(value, token)) return true;
  }
  const std::string_view name = "authorization:";
  while (line_end != std::string_view::npos) {
    size_t start = line_end + 1;
    line_end = head.find('\n', start);
    std::string_view line = head.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
    if (line.size() < name.size() || !iequals(line.substr(0, name.size()), name)) continue;
    std::string_view value = line.substr(name.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value.size() > 7 && value.substr(0, 7) == "Bearer " && constant_time_equal(value.substr(7), token);
  }
  return false;
}

// The pools that answer requests: those that carry the token, and the others (the page's files, and
// refusals). Never destroyed: their workers are detached.
core::TaskPool& call_pool() {
  static auto* p = new core::TaskPool(4, 1024);
  return *p;
}
core::TaskPool& other_pool() {
  static auto* p = new core::TaskPool(1, 8);
  return *p;
}

// A bytes call (see invoke.hpp).
bool is_bytes_body(const httplib::Request& req) { return req.get_header_value("Content-Type") == kBytesType; }

// A header's value as it arrived: the library hands values out as C strings, which would end one at a
// NUL byte and drop whatever follows it.
std::string whole_header_value(const httplib::Request& req, const char* name) {
  auto it = req.headers.find(name);
  return it == req.headers.end() ? std::string() : it->second;
}

// The request methods whose body the server reads before routing.
bool carries_body(const httplib::Request& req) {
  return req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE" ||
         req.method == "PRI";
}

// One event stream: a queue filled by the hub and drained by the chunked response.
struct EventStream {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> pending;
  bool closed = false;
};

// How long a stop may take in all: past it, the calls still in flight are not waited for.
constexpr std::chrono::seconds kStopPatience{3};

int stop_pipe_write_end = -1;

void forward_stop_signal(int) {
  char one = 1;
  ssize_t written = write(stop_pipe_write_end, &one, 1);
  (void)written;
}

}  // namespace

int run_serve_mode(const ServeOptions& options) {
  if (sodium_init() < 0) {
    std::fprintf(stderr, "[serve ERROR] libsodium could not be initialised\n");
    return 1;
  }
  // SIGTERM/SIGINT stop the server. They are blocked in every thread started from here on, but
  // libraries may have started threads before main() (WebKit's JavaScriptCore does) that leave them
  // unblocked, so sigwait alone could miss one and the default action would kill the process. A
  // handler therefore forwards the signal, on whichever thread it lands, through a pipe.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  int stop_pipe[2];
  if (pipe2(stop_pipe, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "[serve ERROR] cannot create the stop pipe\n");
    return 1;
  }
  stop_pipe_write_end = stop_pipe[1];
  struct sigaction on_stop {};
  on_stop.sa_handler = forward_stop_signal;
  sigemptyset(&on_stop.sa_mask);
  on_stop.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &on_stop, nullptr);
  sigaction(SIGINT, &on_stop, nullptr);

  const std::string token = new_token();
  core::GatedHttpServer server([&token](std::string_view head) { return head_carries_token(head, token); },
                              call_pool(), other_pool());
  // Open event streams, so a stop ends them at once instead of after their next keep-alive wait.
  std::mutex streams_mu;
  std::vector<std::weak_ptr<EventStream>> streams;
  bool streams_closed = false;  // a stream that opens during the stop ends at once
  int port = 0;

  // Host must name this server on loopback; a foreign Origin is refused (no cross-site use of the token).
  auto host_ok = [&](const httplib::Request& req) {
    std::string host = req.get_header_value("Host");
    std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  };
  auto origin_ok = [&](const httplib::Request& req) {
    if (!req.has_header("Origin")) return true;
    std::string origin = req.get_header_value("Origin");
    std::string p = std::to_string(port);
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  };
  auto forbid = [](httplib::Response& res) {
    res.status = 403;
    res.set_content("\"forbidden\"", "application/json");
  };
  auto unauthorized = [](httplib::Response& res) {
    res.status = 401;
    res.set_content("\"unauthorized\"", "application/json");
  };

  // Runs on the head alone, before any body is read: a request refused here never has its body
  // taken in (nor inflated), and its connection closes after the answer.
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    auto refuse = [&](auto answer) {
      answer(res);
      if (carries_body(req)) {
        res.set_header("Connection", "close");
        core::GatedHttpServer::close_after_answer();
      }
      return httplib::Server::HandlerResponse::Handled;
    };
    if (!host_ok(req) || !origin_ok(req)) return refuse(forbid);
    if (!carries_body(req)) return httplib::Server::HandlerResponse::Unhandled;
    if (!constant_time_equal(req.get_header_value("Authorization"), "Bearer " + token)) return refuse(unauthorized);
    // The page never compresses what it sends; an inflated body could be any size.
    if (req.has_header("Content-Encoding")) {
      return refuse([](httplib::Response& r) {
        r.status = 400;
        r.set_content(json("a request body must not be compressed (Content-Encoding)").dump(), "application/json");
      });
    }
    // A JSON body, or a bytes call's raw bytes: a form or text/plain body is what a cross-site page could
    // send without preflight.
    if (!is_bytes_body(req) && req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
      return refuse([](httplib::Response& r) {
        r.status = 400;
        r.set_content(json("Content-Type must be application/json").dump(), "application/json");
      });
    }
    // Every body is bounded by its stated length before any of it is read; a bytes call must state one
    // (a JSON call without one has no body).
    const bool stated = req.has_header("Content-Length");
    if (req.has_header("Transfer-Encoding") ||
        (stated ? req.get_header_value<uint64_t>("Content-Length") > kMaxCallBytes : is_bytes_body(req))) {
      return refuse([](httplib::Response& r) {
        r.status = 400;
        r.set_content(json(kCallBytesTooLargeText).dump(), "application/json");
      });
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post(R"(/ipc/(.+))", [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
    // The token, the type and the length were checked before the body was read. The body is read here,
    // into room for its stated length (a call's arguments can be megabytes), a bytes call's straight into
    // the bytes it passes on.
    const bool bytes_call = is_bytes_body(req);
    const size_t stated = req.has_header("Content-Length") ? req.get_header_value<uint64_t>("Content-Length") : 0;
    std::string body;
    std::vector<uint8_t> bytes;
    if (bytes_call) bytes.reserve(stated);
    else body.reserve(stated);
    const bool whole = content([&](const char* data, size_t n) {
      if (bytes_call) bytes.insert(bytes.end(), data, data + n);
      else body.append(data, n);
      return true;
    });
    if (!whole) return;
    std::string command = core::percent_decode(req.matches[1].str());
    auto refuse = [&res](const std::string& text) {
      res.status = 400;
      res.set_content(json(text).dump(), "application/json");
    };
    auto read = bytes_call ? bytes_call_args(whole_header_value(req, kArgumentsHeader), req.get_header_value(kBytesArgumentHeader), std::move(bytes))
                           : read_call_json(body.empty() ? std::string_view("{}") : std::string_view(body));
    if (!read.ok()) return refuse(read.error());
    json args = std::move(read).value();
    if (args.is_discarded() || !args.is_object()) return refuse("the request body must be a JSON object");
    // The answer's body text, or the error's.
    auto done = std::make_shared<std::promise<core::Result<std::string>>>();
    auto fut = done->get_future();
    // Bytes that are not UTF-8 (a command name as called, a value read from outside) go out as U+FFFD.
    // A bytes call answered with bytes: the raw bytes, not their JSON.
    auto answered_bytes = std::make_shared<bool>(false);
    invoke(command, std::move(args), Caller{"main", true},
           Reply(
               [done, answered_bytes, bytes_call](core::Result<json> r) {
                 if (bytes_call && r.ok() && r.value().is_binary()) {
                   const auto& b = r.value().get_binary();
                   *answered_bytes = true;
                   return done->set_value(std::string(b.begin(), b.end()));
                 }
                 done->set_value(r.ok() ? core::Result<std::string>(as_json_text(r.value()))
                                        : core::Result<std::string>(core::err(as_json_text(json(r.error())))));
               },
               [done](std::string text) { done->set_value(std::move(text)); }));
    auto result = fut.get();
    if (result.ok()) {
      res.status = 200;
      send_as_is(res, std::move(result).value(), *answered_bytes ? kBytesType : "application/json");
    } else {
      res.status = 400;
      send_as_is(res, result.error(), "application/json");
    }
  });

  server.Get("/events", [&](const httplib::Request& req, httplib::Response& res) {
    if (!constant_time_equal(req.get_param_value("token"), token)) return unauthorized(res);
    auto stream = std::make_shared<EventStream>();
    {
      std::lock_guard lock(streams_mu);
      std::erase_if(streams, [](const auto& w) { return w.expired(); });
      streams.push_back(stream);
      stream->closed = streams_closed;  // not shared yet: no lock of its own needed
    }
    int sink = add_event_sink([stream](const std::string& event, const json& payload) {
      std::lock_guard lock(stream->mu);
      stream->pending.push_back("event: " + event + "\ndata: " + as_json_text(payload) + "\n\n");
      stream->cv.notify_one();
    });
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](size_t, httplib::DataSink& out) {
          std::unique_lock lock(stream->mu);
          stream->cv.wait_for(lock, std::chrono::seconds(15),
                              [&] { return !stream->pending.empty() || stream->closed; });
          if (stream->closed) return false;
          if (stream->pending.empty()) {
            // Keeps the connection alive and notices a closed peer.
            return out.write(": ping\n\n", 8);
          }
          while (!stream->pending.empty()) {
            std::string chunk = std::move(stream->pending.front());
            stream->pending.pop_front();
            if (!out.write(chunk.data(), chunk.size())) return false;
          }
          return true;
        },
        [stream, sink](bool) {
          remove_event_sink(sink);
          std::lock_guard lock(stream->mu);
          stream->closed = true;
        });
    // The stream opens with a comment so the browser's EventSource reports "open" at once.
    std::lock_guard lock(stream->mu);
    stream->pending.push_back(": connected\n\n");
  });

  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    auto asset = serve_asset(req.path);
    if (!asset) {
      res.status = 500;
      res.set_content("the interface is missing from this build", "text/plain");
      return;
    }
    if (asset->content_security_policy) res.set_header("Content-Security-Policy", *asset->content_security_policy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Vary", "Accept-Encoding");
    // Files other than pages go out as the table stores them (Brotli) to clients that accept it,
    // instead of being decompressed and compressed again for every response.
    if (!asset->content_security_policy && req.get_header_value("Accept-Encoding").find("br") != std::string::npos) {
      if (auto stored = stored_asset_brotli(asset->key)) {
        res.set_header("Content-Encoding", "br");
        send_as_is(res, std::string(*stored), asset->content_type);
        return;
      }
    }
    send_as_is(res, std::move(asset->body), asset->content_type);
  });

  // Without it every keep-alive answer waits for Nagle and the delayed ACK (~40 ms per call).
  server.set_tcp_nodelay(true);
  if (options.port == 0) port = server.bind_to_any_port("127.0.0.1");
  else port = server.bind_to_port("127.0.0.1", options.port) ? options.port : -1;
  if (port <= 0) {
    std::fprintf(stderr, "[serve ERROR] cannot listen on 127.0.0.1:%u\n", options.port);
    return 1;
  }
  // The line is printed only once the server accepts, so a stop signal right after it is never lost.
  std::thread listener([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (options.on_ready) options.on_ready();
  std::printf("Serving Quorvantis at http://127.0.0.1:%d/#token=%s\n", port, token.c_str());
  std::fflush(stdout);
  pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
  char stop = 0;
  while (read(stop_pipe[0], &stop, 1) < 0 && errno == EINTR) {
  }
  // The patience counts from the signal: what the stop does first comes out of it.
  const auto give_up_at = std::chrono::steady_clock::now() + kStopPatience;
  if (options.on_stop) options.on_stop();
  {
    std::lock_guard lock(streams_mu);
    streams_closed = true;
    for (auto& w : streams) {
      if (auto s = w.lock()) {
        std::lock_guard stream_lock(s->mu);
        s->closed = true;
        s->cv.notify_all();
      }
    }
  }
  // A call that cannot end (a read that waits on a pipe, an outside service that never answers) must not
  // keep the program from stopping. The server and what its handlers use live in this frame, so with
  // such a call still running the process ends here, without unwinding what that call uses. The
  // server stops only after the drain: a stopped server cuts the answers still being written (a
  // refused call's text among them); while draining, new connections are closed at once.
  if (!server.drain(std::chrono::duration_cast<std::chrono::milliseconds>(give_up_at - std::chrono::steady_clock::now()))) {
    core::diag("[serve] stopping with calls still running; they are not waited for");
    std::fflush(nullptr);
    std::_Exit(0);
  }
  server.stop();
  listener.join();
  return 0;
}

}  // namespace shell
